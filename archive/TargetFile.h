#pragma once
// An expanded member's file below the target folder: a new file (see NewFile.h), reached
// without following any symbolic link under that folder, so that a link planted there cannot
// send the data elsewhere.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/NewFile.h"

// The folders one expansion writes into, reached as TNewFile reaches them and kept open: the
// target folder is made and opened once, and the folder of the last file stays open for the
// next, so that the members of one folder do not walk the path again each.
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
    std::shared_ptr<TFd> FLast;  // the folder at FLastRelative, or none
};

class TTargetFile {
  public:
    // Creates the file at relative below the folders' target folder for writing; fullPath
    // names it in messages. mayReplace sees an entry already at the file's place before it is
    // removed. A folder that cannot be made raises EOSError. A file that cannot be created
    // raises EPathError: also when it exists without write bits, or when it or a folder on its
    // path is a link.
    static std::unique_ptr<TTargetFile> Create(TTargetFolders& folders, const std::string& relative,
                                               const std::string& fullPath,
                                               const TNewFile::TReplaceCheck& mayReplace = {});
    TTargetFile(const TTargetFile&) = delete;
    TTargetFile& operator=(const TTargetFile&) = delete;

    TStream& Stream() { return FFile->Stream(); }

    // Sets the last-write time from an MS-DOS date; an invalid date or a failure changes nothing.
    void SetDate(uint32_t dosDate);
    // Clears the write bits when the read-only attribute is set; failures are ignored.
    void SetAttributes(int16_t attributes);
    // Closes the file now, as its end would; a failure is not told.
    void Close() { FFile->Close(); }
    // Closes and deletes the file.
    void Remove() { FFile->Remove(); }

  private:
    explicit TTargetFile(std::unique_ptr<TNewFile> file) : FFile(std::move(file)) {}

    std::unique_ptr<TNewFile> FFile;
};
