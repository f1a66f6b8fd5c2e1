#pragma once
// An expanded member's file below the target folder: a new file (see NewFile.h), reached
// without following any symbolic link under that folder, so that a link planted there cannot
// send the data elsewhere.
#include <cstdint>
#include <memory>
#include <string>

#include "NewFile.h"

class TTargetFile {
  public:
    // Creates the file at relative below targetPath for writing; fullPath names it in
    // messages. With makeDirectories the missing folders are made first, and a folder that
    // cannot be made raises EOSError. A file that cannot be created raises EPathError: also
    // when it exists without write bits, or when it or a folder on its path is a link.
    static std::unique_ptr<TTargetFile> Create(const std::string& targetPath,
                                               const std::string& relative,
                                               const std::string& fullPath, bool makeDirectories);
    TTargetFile(const TTargetFile&) = delete;
    TTargetFile& operator=(const TTargetFile&) = delete;

    TStream& Stream() { return FFile->Stream(); }

    // Sets the last-write time from an MS-DOS date; an invalid date or a failure changes nothing.
    void SetDate(uint32_t dosDate);
    // Clears the write bits when the read-only attribute is set; failures are ignored.
    void SetAttributes(int16_t attributes);
    // Closes and deletes the file.
    void Remove() { FFile->Remove(); }

  private:
    explicit TTargetFile(std::unique_ptr<TNewFile> file) : FFile(std::move(file)) {}

    std::unique_ptr<TNewFile> FFile;
};
