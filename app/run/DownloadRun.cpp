// The download run and its close check.
#include <exception>
#include <optional>
#include <vector>

#include "app/config/OurUtils.h"
#include "app/config/ProfileOptions.h"
#include "app/window/CompressModule.h"
#include "app/window/GetSourceMain.h"
#include "archive/ArchiveErrors.h"
#include "platform/Dialogs.h"
#include "protocols/ProtocolFactory.h"

namespace {

constexpr int kCancelledExitCode = 10;
constexpr int kDoneExitCode = 0;

// The language's expanded data: its folder's path below the source folder.
std::string LanguageDataBelowSource(const TForm_GetSourceMain& form) {
    std::string folder = WithNumber(form.Product->TargetPattern, form.LanguageNumber);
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
void ReportRunError(TForm_GetSourceMain& form, const std::exception& error) {
    // Without a cancel these kinds are real failures (a dropped connection, a damaged archive)
    // and must not end as a complete download.
    if (form.Cancelled && IsCancelEnding(error)) return;
    if (MessageDlg(error.what(), TMsgDlgType::mtError, {TMsgDlgBtn::mbAbort}) == mrAbort)
        form.Cancelled = true;
}

// The work of the run, from the connection to the expansion, with its errors reported.
void ConnectDownloadAndExpand(TForm_GetSourceMain& form) {
    try {
        form.Cancelled = false;
        form.SetBusy(true);
        const std::string remotePath = ArchiveRemotePath(form.LanguageNumber);
        form.DownloadAndExpand(form.SourceDir, form.TempDir, remotePath);
    } catch (const std::exception& error) {
        ReportRunError(form, error);
    }
}

// Tells what the clean-up could not remove, in the debug list and in a warning: data of a
// cancelled language left in place must not pass for removed.
void ReportLeftBehind(TForm_GetSourceMain& form, const std::vector<std::string>& failures) {
    if (failures.empty()) return;
    std::string text;
    for (const std::string& failure : failures) {
        form.AddDebugLines("*** ", failure);
        text += (text.empty() ? "" : "\n") + failure;
    }
    MessageDlg(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
}

// The end of every run: disconnects, removes the temporary folder (and after a cancel the
// language's data), sets the exit code, reports what could not be removed and closes the window.
void CleanUpRun(TForm_GetSourceMain& form) {
    form.ShowStatus("Disconnecting...");
    form.CloseSite();
    std::vector<std::string> failures;
    if (std::optional<std::string> failure = DeleteTree(form.TempDir)) failures.push_back(*failure);
    if (form.Cancelled) {
        if (std::optional<std::string> failure =
                DeleteTree(form.SourceDir, LanguageDataBelowSource(form)))
            failures.push_back(*failure);
        form.ShowStatus("Download cancelled.");
        form.SetBusy(false);
        form.ExitCode = kCancelledExitCode;
    } else {
        form.ShowStatus("Download complete.");
        form.SetBusy(false);
        form.ExitCode = kDoneExitCode;
    }
    ReportLeftBehind(form, failures);
    form.close();
}

}  // namespace

// The handler of the start request: the program's one download run.
void TForm_GetSourceMain::RunDownload() {
    try {
        ConnectDownloadAndExpand(*this);
    } catch (...) {
        // Something that is no error of the program's own: clean up and close all the same.
        CleanUpRun(*this);
        throw;
    }
    CleanUpRun(*this);
}

// Makes the protocol object for site's type and connects it.
void TForm_GetSourceMain::OpenSite(TOurSite* site) {
    Protocol.reset();
    Site = site;
    Protocol = CreateProtocol(Site->SiteType, *this, ReadProtocolOptions(ExeDir));
    Protocol->Connect(*Site);
}

// Connects, fetches the archive into tempDir and, unless cancelled meanwhile, expands it into
// sourceDir.
void TForm_GetSourceMain::DownloadAndExpand(const std::string& sourceDir,
                                            const std::string& tempDir,
                                            const std::string& remotePath) {
    const std::string localArchive = tempDir + "/" + RemoteFileName(remotePath);
    FetchArchive(remotePath, localArchive);
    if (Cancelled) return;  // the temporary folder's removal takes the archive
    ShowStatus("Decompressing...");
    TProgressBarSteps bar(ProgressBar_Data);
    DM_Compress->Decompress(sourceDir, localArchive, &bar);
    // The archive's folder is reached as it was made: without following a link.
    if (std::optional<std::string> below = PartBelow(sourceDir, localArchive))
        DeleteTree(sourceDir, *below);
}

// Ends the connection of the run, if a protocol object was made.
void TForm_GetSourceMain::CloseSite() {
    if (Protocol) Protocol->Disconnect();
}

// Stops a transfer under way, if there is one.
void TForm_GetSourceMain::AbortTransfer() {
    if (Protocol && Protocol->TransferActive) Protocol->Abort();
}

// Whether the window may close now; during a run, a confirmed close cancels the run instead,
// which then closes the window itself.
bool TForm_GetSourceMain::FormCloseQuery() {
    if (!Busy || Cancelled) return true;
    if (MessageDlg("Download is not complete - are you sure you want to exit?",
                   TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrNo)
        return false;
    AbortTransfer();
    Cancelled = true;
    return false;
}
