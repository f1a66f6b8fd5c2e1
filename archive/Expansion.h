#pragma once
// What one expansion carries from member to member; shared by the serial and the parallel
// expansion of the archive component.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArchiveComponent.h"
#include "archive/DiskSpace.h"
#include "archive/MemberSelection.h"
#include "archive/TargetFile.h"

// The device and inode of a file, which tell it under any name.
struct TFileIdentity {
    dev_t Device;
    ino_t Inode;
};

struct TArchiveComponent::TExpansion {
    TExpansion(const std::string& targetPath, bool makeDirectories)
        : Folders(targetPath, makeDirectories) {}

    std::optional<TMemberSelection> Selection;  // none: every member
    std::optional<TFileIdentity> Archive;       // the archive's own file, never a target
    bool KeepWritten = false;                   // whether Written is kept
    TFileList Written;                          // the paths written, in order
    TTargetFolders Folders;
    TSpaceTracker Space;
    // Runs before a member's file is created, with its path below the target folder.
    std::function<void(const std::string& relative)> BeforeCreating;
};

// A member whose file is created, from then until it has been filled.
struct TArchiveComponent::TOpenMember {
    TMemberHeader Member;
    std::string Path;      // as the expansion names it
    std::string Relative;  // below the target folder
    std::unique_ptr<TTargetFile> File;
};
