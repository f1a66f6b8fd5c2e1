#include "app/ConsoleHost.h"

#include <unistd.h>

#include <iostream>

#include "app/ConsoleDialogs.h"
#include "app/run/CancelSignals.h"
#include "app/run/ConsoleProgress.h"
#include "app/run/DebugLines.h"
#include "app/run/DownloadRun.h"
#include "app/run/RunHost.h"
#include "platform/Pump.h"

namespace {

// The console as the download run's host.
class TConsoleHost : public IRunHost {
  public:
    TConsoleHost()
        : Console(std::cerr, isatty(STDERR_FILENO) == 1), Steps(Console), Run(Setup, *this) {}

    // The start-up, then the run to its end; the exit code.
    int RunToTheEnd(const TStartup& startup);

    void ShowStatus(const std::string& text) override { Console.Status(text); }
    void SetBusy(bool busy) override { Busy = busy; }
    void ProgressBegin(int64_t total) override {
        Console.Begin("Downloading", total, TConsoleProgress::TUnit::Bytes);
    }
    void ProgressUpdate(int64_t done) override { Console.Update(done); }
    void ProgressEnd() override { Console.End(); }
    IProgressBar& MemberProgress() override { return Steps; }
    void AddDebugLines(const std::string& prefix, const std::string& text) override;
    void Repaint() override {}
    void RunEnded() override {}
    bool Wait(std::chrono::milliseconds duration) override { return WaitPumping(duration); }

  private:
    // The run as the window runs it: an error nothing else caught is shown, and its first
    // button, Abort, ends the program.
    void RunDownload();
    // A signal cancels a run under way; before or after one it only ends the wait.
    void ConfirmedCancel() {
        if (Busy) Run.Cancel();
    }

    TRunSetup Setup;
    TConsoleProgress Console;
    TConsoleMemberSteps Steps;
    TDownloadRun Run;
    TStartupState Started;
    bool Busy = false;
};

int TConsoleHost::RunToTheEnd(const TStartup& startup) {
    Started = LoadStartup(startup, Setup);
    ShowStatus("Ready to download...");
    TSignalCancel signals([this] { ConfirmedCancel(); });
    TPumpHook previousPump = SetPumpHook([&signals] { signals.Poll(); });
    TCancelQuery previousQuery = SetCancelQuery([this] { return Run.Cancelled; });
    if (Started.AdvancedMode != 0)
        signals.Wait();  // nobody can press Start
    else
        RunDownload();
    Run.Protocol.reset();
    SetCancelQuery(std::move(previousQuery));
    SetPumpHook(std::move(previousPump));
    return Run.ExitCode;
}

void TConsoleHost::RunDownload() {
    try {
        Run.RunDownload();
    } catch (const std::exception& error) {
        MessageDlg(error.what(), TMsgDlgType::mtError, {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore});
    }
}

void TConsoleHost::AddDebugLines(const std::string& prefix, const std::string& text) {
    if (!Started.DebugLog) return;
    for (const std::string& item : DebugLineItems(prefix, text)) Started.DebugLog->Append(item);
}

}  // namespace

int RunHeadless(const TStartup& startup) {
    TConsoleDialogs dialogs;
    SetDialogs(&dialogs);
    int exitCode = 0;
    try {
        exitCode = TConsoleHost().RunToTheEnd(startup);
    } catch (const EStartupRefused&) {
    }
    SetDialogs(nullptr);
    return exitCode;
}
