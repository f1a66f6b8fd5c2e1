#pragma once
// The download run: connects to a site, downloads the language's archive into the temporary
// folder, expands it into the source folder and cleans up, reporting through its host. Qt-free:
// the window and the console are its hosts, tests fake it and the protocols.
#include <functional>
#include <memory>
#include <string>

#include "app/config/ProfileOptions.h"
#include "app/run/CompressModule.h"
#include "app/run/RunHost.h"
#include "app/run/RunSetup.h"
#include "platform/FileDescriptor.h"
#include "protocols/ProtocolBase.h"
#include "protocols/ProtocolHost.h"
#include "site/ProtocolOptions.h"

// Makes the protocol object for a site type (CreateProtocol, or a fake in tests).
using TProtocolMaker = std::function<std::unique_ptr<TDM_Protocol>(
    uint8_t siteType, IProtocolHost& host, const TProtocolOptions& options)>;

class TDownloadRun : public IProtocolHost {
  public:
    // setup and host must outlive the run.
    TDownloadRun(TRunSetup& setup, IRunHost& host, TProtocolMaker makeProtocol = {});
    TDownloadRun(const TDownloadRun&) = delete;
    TDownloadRun& operator=(const TDownloadRun&) = delete;

    // The whole run, from the connection to the clean-up; the host's RunEnded comes last.
    void RunDownload();
    // Makes the protocol object for site's type and connects it; connectSeconds more than 0
    // limits the connection attempt to that many seconds.
    void OpenSite(TOurSite* site, int connectSeconds = 0);
    // Connects, fetches the archive into tempDir and, unless cancelled meanwhile, expands it
    // into sourceDir.
    void DownloadAndExpand(const std::string& sourceDir, const std::string& tempDir,
                           const std::string& remotePath);
    // Connects and downloads remotePath into localArchive: from the selected site or, with the
    // profile's TryAllSites, from the first site of the list that serves it.
    void FetchArchive(const std::string& remotePath, const std::string& localArchive);
    // One attempt at site: opens it and downloads remotePath into localArchive, with the
    // options' retries and digest check when they ask for them.
    void FetchFromSite(TOurSite* site, const std::string& remotePath,
                       const std::string& localArchive, const TRunOptions& options);
    // Ends the connection of the run, if a protocol object was made.
    void CloseSite();
    // Stops a transfer under way, if there is one.
    void AbortTransfer();
    // A cancel the user has confirmed: stops the transfer, and the run ends cancelled.
    void Cancel();

    // Formats like printf and adds the result to the debug list as a note of the program's own.
    void DebugFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The callbacks of the protocols.
    std::string ProductDirectory(const std::string& separator) override;
    // The download's local file; the folders between SourceDir and it are reached without
    // following links.
    std::unique_ptr<TNewFile> CreateLocalFile(const std::string& localPath,
                                              bool failIfExists) override;
    void ProgressBegin(int64_t total) override;
    void ProgressUpdate(int64_t done) override;
    void ProgressEnd() override;
    void AddDebugLines(const std::string& prefix, const std::string& text) override;

    TRunSetup& Setup;
    IRunHost& Host;
    bool Cancelled = false;
    int ExitCode = 0;  // the process exit code: 10 after a cancelled run, else 0
    std::unique_ptr<TDM_Protocol> Protocol;
    TCompressModule DM_Compress;  // the decompression service

  private:
    TProtocolMaker MakeProtocol;
    // The archive's local path while it is fetched, and the file last made there: the
    // expansion reads that very file, whatever its name has come to point to since.
    std::string ArchivePath;
    TFd ArchiveFile;
};
