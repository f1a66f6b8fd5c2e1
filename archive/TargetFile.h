#pragma once
// An expanded member's file below the target folder, reached without following any symbolic link
// under that folder (see platform/FolderWalk.h), so that a link planted there cannot send the
// data elsewhere. It is written under a temporary name in its own folder (see StagingFiles.h)
// and takes its final name only once it is complete: a member that fails, is cancelled or is
// killed leaves no part of a file under that name, and the file that stood there stays.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/NewFile.h"

// The folders one expansion writes into, reached as TNewFile reaches them and kept open: the
// target folder is made and opened once, and the folder of the last file stays open for the
// next, so that the members of one folder do not walk the path again each. The temporaries a
// killed run left in a folder go when the folder is first opened.
class TTargetFolders {
  public:
    // Folders below targetPath (the current folder when empty); with makeDirectories, missing
    // ones are made.
    TTargetFolders(std::string targetPath, bool makeDirectories);

    // The open folder at relative below the target folder ("" for the target folder itself).
    // A folder that cannot be made raises EOSError; one that cannot be reached, EPathError.
    std::shared_ptr<TFd> Open(const std::string& relative);

  private:
    std::string FTargetPath;
    bool FMake;
    std::shared_ptr<TFd> FTarget;  // opened on first use
    std::string FLastRelative;
    std::shared_ptr<TFd> FLast;                // the folder at FLastRelative, or none
    std::set<std::pair<dev_t, ino_t>> FSwept;  // folders rid of stale temporaries
};

class TTargetFile {
  public:
    // Creates the file for writing under a temporary name in the folder of relative below the
    // folders' target folder; fullPath names it in messages. What already stands at its final
    // place is looked at now, shown to mayReplace, and refused as TNewFile::Create refuses it
    // (EPathError: a link, a folder, a file without write bits); it stays until Commit. A
    // folder that cannot be made raises EOSError.
    static std::unique_ptr<TTargetFile> Create(TTargetFolders& folders, const std::string& relative,
                                               const std::string& fullPath,
                                               const TNewFile::TReplaceCheck& mayReplace = {});
    // Removes the file unless it has its final name.
    ~TTargetFile();
    TTargetFile(const TTargetFile&) = delete;
    TTargetFile& operator=(const TTargetFile&) = delete;

    TStream& Stream() { return FStream; }

    // Sets the last-write time from an MS-DOS date; an invalid date or a failure changes nothing.
    void SetDate(uint32_t dosDate);
    // Clears the write bits when the read-only attribute is set; failures are ignored.
    void SetAttributes(int16_t attributes);
    // Closes the file and gives it its final name, in place of what stood there. When it cannot,
    // the file goes and EOSError names the final path.
    void Commit();
    // Closes the file now; a failure is told by Commit.
    void Close();
    // Closes and deletes the file; what stands at the final name stays as it was.
    void Remove();

  private:
    TTargetFile(std::shared_ptr<TFd> folder, std::string leaf, std::string staging, int fd,
                const std::string& fullPath);

    std::shared_ptr<TFd> FFolder;  // the folder holding the file
    std::string FLeaf;             // its final name there
    std::string FStaging;          // its name until Commit; empty once it is gone or committed
    TFileStream FStream;
    int FCloseError = 0;  // of a Close before Commit
};
