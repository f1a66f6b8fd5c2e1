#include "app/run/DownloadRun.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "app/config/OurUtils.h"
#include "archive/ArchiveErrors.h"
#include "platform/DebugPrefixes.h"
#include "platform/Dialogs.h"
#include "platform/Pump.h"
#include "protocols/ProtocolFactory.h"

namespace {

constexpr int kCancelledExitCode = 10;
constexpr int kDoneExitCode = 0;

// The language's expanded data: its folder's path below the source folder.
std::string LanguageDataBelowSource(const TRunSetup& setup) {
    std::string folder = WithNumber(setup.Product->TargetPattern, setup.LanguageNumber);
    for (char& c : folder)
        if (c == '\\') c = '/';
    return folder;
}

// Whether error is how a cancel ends the work under way: a transfer aborted under the client,
// a copy stopped or an expansion stopped in the middle of a member.
bool IsCancelEnding(const std::exception& error) {
    return dynamic_cast<const EIdClosedSocket*>(&error) ||
           dynamic_cast<const EIdNotConnected*>(&error) ||
           dynamic_cast<const EBadChecksum*>(&error) || dynamic_cast<const ECancelled*>(&error);
}

// Reports an error of the run, unless a cancel caused it; answering Abort cancels the run.
void ReportRunError(TDownloadRun& run, const std::exception& error) {
    // Without a cancel these kinds are real failures (a dropped connection, a damaged archive)
    // and must not end as a complete download.
    if (run.Cancelled && IsCancelEnding(error)) return;
    if (MessageDlg(error.what(), TMsgDlgType::mtError, {TMsgDlgBtn::mbAbort}) == mrAbort)
        run.Cancelled = true;
}

// The work of the run, from the connection to the expansion, with its errors reported.
void ConnectDownloadAndExpand(TDownloadRun& run) {
    try {
        run.Cancelled = false;
        run.Host.SetBusy(true);
        const std::string remotePath = ArchiveRemotePath(run.Setup.LanguageNumber);
        run.DownloadAndExpand(run.Setup.SourceDir, run.Setup.TempDir, remotePath);
    } catch (const std::exception& error) {
        ReportRunError(run, error);
    }
}

// Tells what the clean-up could not remove, in the debug list and in a warning: data of a
// cancelled language left in place must not pass for removed.
void ReportLeftBehind(TDownloadRun& run, const std::vector<std::string>& failures) {
    if (failures.empty()) return;
    std::string text;
    for (const std::string& failure : failures) {
        run.AddDebugLines(kRunNotePrefix, failure);
        text += (text.empty() ? "" : "\n") + failure;
    }
    MessageDlg(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
}

// The end of every run: disconnects, removes the temporary folder (and after a cancel the
// language's data), sets the exit code, reports what could not be removed and ends the run.
void CleanUpRun(TDownloadRun& run) {
    run.Host.ShowStatus("Disconnecting...");
    run.CloseSite();
    std::vector<std::string> failures;
    if (std::optional<std::string> failure = DeleteTree(run.Setup.TempDir))
        failures.push_back(*failure);
    if (run.Cancelled) {
        if (std::optional<std::string> failure =
                DeleteTree(run.Setup.SourceDir, LanguageDataBelowSource(run.Setup)))
            failures.push_back(*failure);
        run.Host.ShowStatus("Download cancelled.");
        run.Host.SetBusy(false);
        run.ExitCode = kCancelledExitCode;
    } else {
        run.Host.ShowStatus("Download complete.");
        run.Host.SetBusy(false);
        run.ExitCode = kDoneExitCode;
    }
    ReportLeftBehind(run, failures);
    run.Host.RunEnded();
}

}  // namespace

TDownloadRun::TDownloadRun(TRunSetup& setup, IRunHost& host, TProtocolMaker makeProtocol)
    : Setup(setup),
      Host(host),
      DM_Compress(Cancelled, host),
      MakeProtocol(makeProtocol ? std::move(makeProtocol) : TProtocolMaker(CreateProtocol)) {}

void TDownloadRun::RunDownload() {
    try {
        ConnectDownloadAndExpand(*this);
    } catch (...) {
        // Something that is no error of the program's own: clean up and close all the same.
        CleanUpRun(*this);
        throw;
    }
    CleanUpRun(*this);
}

void TDownloadRun::OpenSite(TOurSite* site, int connectSeconds) {
    Protocol.reset();
    Setup.Site = site;
    TProtocolOptions options = ReadProtocolOptions(Setup.ExeDir);
    options.ConnectSeconds = connectSeconds;
    Protocol = MakeProtocol(site->SiteType, *this, options);
    Protocol->Connect(*site);
}

void TDownloadRun::DownloadAndExpand(const std::string& sourceDir, const std::string& tempDir,
                                     const std::string& remotePath) {
    const std::string localArchive = tempDir + "/" + RemoteFileName(remotePath);
    ArchivePath = localArchive;
    ArchiveFile = TFd();
    FetchArchive(remotePath, localArchive);
    ArchivePath.clear();
    if (Cancelled) return;  // the temporary folder's removal takes the archive
    // Nothing was written (a missing file passed over): whatever another user may have put at
    // the name since is not the run's to read.
    if (!ArchiveFile.IsOpen()) RaiseOSError("Cannot open file \"" + localArchive + "\"", ENOENT);
    Host.ShowStatus("Decompressing...");
    TFileStream archive(ArchiveFile.Release(), localArchive);
    DM_Compress.Service.Decompress(sourceDir, archive, &Host.MemberProgress());
    // Members decoded on other threads may end before the caller asks for a cancel again: one
    // that came meanwhile is heard here, before the run's outcome is decided.
    PumpEvents();
    // The archive's folder is reached as it was made: without following a link.
    if (std::optional<std::string> below = PartBelow(sourceDir, localArchive))
        DeleteTree(sourceDir, *below);
}

void TDownloadRun::CloseSite() {
    if (Protocol) Protocol->Disconnect();
}

void TDownloadRun::AbortTransfer() {
    if (Protocol && Protocol->TransferActive) Protocol->Abort();
}

void TDownloadRun::Cancel() {
    AbortTransfer();
    Cancelled = true;
}

void TDownloadRun::DebugFmt(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::vector<char> text(length > 0 ? length + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    AddDebugLines(kRunNotePrefix, text.data());
}

std::string TDownloadRun::ProductDirectory(const std::string& separator) {
    return JoinProductDirectory(Setup.Site ? Setup.Site->Directory : "", separator,
                                Setup.Product ? Setup.Product->RemoteFolder : "");
}

std::unique_ptr<TNewFile> TDownloadRun::CreateLocalFile(const std::string& localPath,
                                                        bool failIfExists) {
    // Only this user may write a download: its digest and signature are checked before it is
    // expanded, and no one else may change it in between.
    constexpr mode_t kPrivateFile = 0600;
    std::unique_ptr<TNewFile> file;
    try {
        if (std::optional<std::string> below = PartBelow(Setup.SourceDir, localPath))
            file = TNewFile::Create(Setup.SourceDir, *below, localPath, false, failIfExists,
                                    kPrivateFile);
        else
            file = TNewFile::CreateAt(localPath, failIfExists, kPrivateFile);
    } catch (const EPathError& error) {
        throw LocalFileError(localPath, error.Failure);
    }
    if (localPath == ArchivePath) {
        ArchiveFile = TFd(fcntl(file->Handle(), F_DUPFD_CLOEXEC, 0));
        if (!ArchiveFile.IsOpen())
            throw EOSError("Cannot create file \"" + localPath + "\". " + std::strerror(errno),
                           errno);
    }
    return file;
}

void TDownloadRun::ProgressBegin(int64_t total) {
    Host.ProgressBegin(total);
}

void TDownloadRun::ProgressUpdate(int64_t done) {
    Host.ProgressUpdate(done);
}

void TDownloadRun::ProgressEnd() {
    Host.ProgressEnd();
}

void TDownloadRun::AddDebugLines(const std::string& prefix, const std::string& text) {
    Host.AddDebugLines(prefix, text);
}
