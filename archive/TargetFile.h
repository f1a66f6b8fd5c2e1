#pragma once
// An expanded member's file below the target folder, created without following any symbolic
// link under that folder, so that a link planted there cannot send the data elsewhere.
#include <cstdint>
#include <memory>
#include <string>

#include "Stream.h"

class TTargetFile {
  public:
    // Creates (or empties) the file at relative below targetPath for writing; fullPath names it
    // in messages. With makeDirectories the missing folders are made first, and a folder that
    // cannot be made raises EOSError. Returns none, with the reason in error (an errno value),
    // when the file cannot be created: also when it exists without write bits, or when a part
    // of its path is a link.
    static std::unique_ptr<TTargetFile> Create(const std::string& targetPath,
                                               const std::string& relative,
                                               const std::string& fullPath, bool makeDirectories,
                                               int& error);
    ~TTargetFile();
    TTargetFile(const TTargetFile&) = delete;
    TTargetFile& operator=(const TTargetFile&) = delete;

    TStream& Stream() { return *FStream; }

    // Sets the last-write time from an MS-DOS date; an invalid date or a failure changes nothing.
    void SetDate(uint32_t dosDate);
    // Clears the write bits when the read-only attribute is set; failures are ignored.
    void SetAttributes(int16_t attributes);
    // Closes and deletes the file.
    void Remove();

  private:
    TTargetFile(int folderFd, std::string leaf, std::unique_ptr<TFileStream> stream);

    int FFolderFd;
    std::string FLeaf;
    std::unique_ptr<TFileStream> FStream;
};
