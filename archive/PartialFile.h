#pragma once
// A file that takes its place only when it is complete: it is written under a new name beside
// its final path and renamed to that path at the end, so that an interrupted writer never
// leaves a part of a file where the whole one is expected, nor writes through a link there.
#include <memory>
#include <string>

#include "platform/Stream.h"

class TPartialFile {
  public:
    // Creates a new file, readable and writable, in the folder of path; raises EOSError naming
    // path when it cannot.
    explicit TPartialFile(const std::string& path);
    // Removes the file unless Commit has put it in place.
    ~TPartialFile();
    TPartialFile(const TPartialFile&) = delete;
    TPartialFile& operator=(const TPartialFile&) = delete;

    TFileStream& Stream() { return *FStream; }
    // The name the file has until Commit.
    const std::string& PartialPath() const { return FPartialPath; }
    // Writes the file out to the disk and renames it to its final path.
    void Commit();

  private:
    std::string FPath;
    std::string FPartialPath;
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
};
