#pragma once
// The run's status texts and progress on standard error when there is no window. On a terminal
// the progress is one line, a bar with the percentage, the amount, the rate and the time left,
// redrawn at most 10 times a second; on a pipe or file it is a line at most every 5 s or every
// 10 %, so that a log stays short.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "archive/DecompressHost.h"

class TConsoleProgress {
  public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    enum class TUnit { Bytes, Members };

    // Writes to out; terminal chooses the redrawn bar over separate lines.
    TConsoleProgress(std::ostream& out, bool terminal,
                     TClock clock = std::chrono::steady_clock::now);

    // A status text on a line of its own; a bar being drawn ends first, as it stands.
    void Status(const std::string& text);
    // A work of total units (0 or less: unknown) begins; what names it ("Downloading").
    void Begin(const std::string& what, int64_t total, TUnit unit);
    // done units of the work are finished.
    void Update(int64_t done);
    // The work is over: its last state is shown, if it has not been.
    void End();

  private:
    // The text of the work's state: percentage, amount, rate and time left.
    std::string StateText(std::chrono::steady_clock::time_point now) const;
    // Whether a line for done is due on a pipe or file.
    bool LineDue(std::chrono::steady_clock::time_point now) const;
    void Draw(std::chrono::steady_clock::time_point now);
    void WriteLine(std::chrono::steady_clock::time_point now);
    int TenthsDone() const;

    std::ostream& Out;
    const bool Terminal;
    const TClock Clock;

    bool Active = false;
    bool BarShown = false;  // a bar without its line end is on the terminal
    std::string What;
    TUnit Unit = TUnit::Bytes;
    int64_t Total = 0;
    int64_t Done = 0;
    int64_t FirstDone = 0;  // the count of the first report (a resumed download's bytes held)
    bool Updated = false;   // a report has come since Begin
    int64_t ShownDone = -1;
    int ShownTenths = 0;
    std::chrono::steady_clock::time_point Started;
    std::chrono::steady_clock::time_point LastShown;
};

// The expansion's steps, one per member, shown by a TConsoleProgress.
class TConsoleMemberSteps : public IProgressBar {
  public:
    explicit TConsoleMemberSteps(TConsoleProgress& console) : Console(console) {}
    void SetPosition(int position) override;
    void SetMax(int max) override;
    void StepIt() override;

  private:
    TConsoleProgress& Console;
    int Position = 0;
};
