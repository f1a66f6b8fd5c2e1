#pragma once
// The decompression service: turns a downloaded archive into files under the target folder,
// one progress-bar step per member, logging the member count and passing the user's cancel on
// to the expansion.
#include <cstdint>
#include <string>

#include "archive/ArchiveComponent.h"
#include "archive/DecompressHost.h"

class TDM_Compress {
  public:
    // host must outlive the service.
    explicit TDM_Compress(IDecompressHost& host);
    TDM_Compress(const TDM_Compress&) = delete;
    TDM_Compress& operator=(const TDM_Compress&) = delete;

    // Expands every member of the archive at archivePath into targetDir; progressBar may be
    // null. A file that is not an archive raises the header error; an archive without members
    // writes nothing and returns.
    void Decompress(const std::string& targetDir, const std::string& archivePath,
                    IProgressBar* progressBar);
    // The same for an archive already open, read from its start: a file whose name another
    // user could have pointed elsewhere since it was written is read through its descriptor.
    void Decompress(const std::string& targetDir, TFileStream& archive, IProgressBar* progressBar);

    // Progress of a member: lets the window handle pending events, then answers -1 once the
    // user has cancelled.
    void Compress1ShowProgress(int32_t& percentageDone);
    // A member is about to be expanded: one step of the bar; the path stays as it is.
    void Compress1CheckFile(std::string& filepath, TCProcessMode mode);

    TArchiveComponent Compress1;

  private:
    // Raises the header error for a memberless file that is no archive after all.
    void CheckMemberlessArchive(TFileStream& archive);

    IDecompressHost& FHost;
    IProgressBar* FProgressBar = nullptr;
};
