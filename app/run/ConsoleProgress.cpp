/*
 * Turns counts of finished units into progress text on a stream, as a redrawn bar or as separate
 * log lines. Begin resets the state, Update stores the count and shows it when due, and End shows
 * a last count that was held back. Draw and WriteLine both take their text from StateText and note
 * what was shown and when, which later calls compare against. TConsoleMemberSteps feeds the
 * expansion's member count into the same path.
 */
#include "app/run/ConsoleProgress.h"

#include <cinttypes>
#include <cstdio>

namespace {

using std::chrono::steady_clock;

constexpr auto kTerminalRedraw = std::chrono::milliseconds(100);
constexpr auto kLogLineEvery = std::chrono::seconds(5);
constexpr int kBarWidth = 20;
// Before this much time a rate says nothing yet.
constexpr double kLeastSecondsForRate = 0.5;

// bytes as B, KiB, MiB or GiB with one decimal above bytes.
std::string ByteText(double bytes) {
    const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Stops at the last unit, so anything from 1024 TiB on stays in TiB; 1536 becomes "1.5 KiB".
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

// seconds as M:SS, or H:MM:SS from an hour on.
std::string DurationText(int64_t seconds) {
    // 125 gives "2:05" and 3725 gives "1:02:05".
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", seconds / 3600,
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60),
                      static_cast<int>(seconds % 60));
    return text;
}

}  // namespace

TConsoleProgress::TConsoleProgress(std::ostream& out, bool terminal, TClock clock)
    : Out(out), Terminal(terminal), Clock(std::move(clock)) {}

void TConsoleProgress::Status(const std::string& text) {
    // The redraw interval may have held back the newest count, so it is drawn before the bar's
    // line is closed; the next Draw then starts a bar on a fresh line.
    if (BarShown && Done != ShownDone) Draw(Clock());
    if (BarShown) {
        Out << '\n';
        BarShown = false;
    }
    Out << text << std::endl;
}

void TConsoleProgress::Begin(const std::string& what, int64_t total, TUnit unit) {
    // Closes a work still open while What, Total and Done are still its own.
    if (Active) End();
    Active = true;
    What = what;
    Unit = unit;
    Total = total;
    Done = FirstDone = 0;
    Updated = false;
    // No real count equals -1, so a terminal draws the first report at once, and End shows even a
    // work that stayed at 0.
    ShownDone = -1;
    ShownTenths = 0;
    Started = LastShown = Clock();
}

void TConsoleProgress::Update(int64_t done) {
    if (!Active) return;
    const auto now = Clock();
    if (!Updated) {
        // The rate counts from the first report: a resumed download starts at the bytes held.
        Updated = true;
        FirstDone = done;
        Started = LastShown = now;
    }
    Done = done;
    if (Terminal) {
        // The full count is drawn without waiting for the interval.
        const bool finished = Total > 0 && Done >= Total;
        if (finished || ShownDone < 0 || now - LastShown >= kTerminalRedraw) Draw(now);
    } else if (LineDue(now)) {
        WriteLine(now);
    }
}

void TConsoleProgress::End() {
    if (!Active) return;
    const auto now = Clock();
    // Skipped when the last count is already out, so a log does not get the same line twice.
    if (Done != ShownDone) {
        if (Terminal)
            Draw(now);
        else
            WriteLine(now);
    }
    if (BarShown) Out << std::endl;
    BarShown = false;
    Active = false;
}

int TConsoleProgress::TenthsDone() const {
    return Total > 0 ? static_cast<int>(Done * 10 / Total) : 0;
}

bool TConsoleProgress::LineDue(steady_clock::time_point now) const {
    if (Done == ShownDone) return false;
    // With a Total of 200, a line written at 45 records 2 tenths, so the next is due at 60, or at
    // any new count after 5 s. An unknown total keeps the tenths at 0 and leaves only the time.
    return TenthsDone() > ShownTenths || now - LastShown >= kLogLineEvery;
}

std::string TConsoleProgress::StateText(steady_clock::time_point now) const {
    const bool bytes = Unit == TUnit::Bytes;
    const auto amount = [bytes](int64_t count) {
        return bytes ? ByteText(static_cast<double>(count)) : std::to_string(count);
    };
    std::string text;
    if (Total > 0) {
        text += std::to_string(Done * 100 / Total) + "% " + amount(Done) + " of " + amount(Total);
    } else {
        text += amount(Done);
    }
    if (!bytes) text += " members";
    const double seconds = std::chrono::duration<double>(now - Started).count();
    // Bytes held before the first report count in the percentage but not in the rate: a download
    // resumed at 100 of 1100 that stands at 600 after 5 s shows 54%, a rate of 100 per second and
    // "0:05 left".
    const double rate = static_cast<double>(Done - FirstDone) / seconds;
    if (seconds < kLeastSecondsForRate || rate <= 0) return text;
    text += ", " + (bytes ? ByteText(rate) : std::to_string(static_cast<int64_t>(rate))) +
            (bytes ? "/s" : " per second");
    if (Total > 0 && Done < Total)
        text += ", " + DurationText(static_cast<int64_t>((Total - Done) / rate + 0.5)) + " left";
    return text;
}

void TConsoleProgress::Draw(steady_clock::time_point now) {
    std::string bar;
    if (Total > 0) {
        const int filled = static_cast<int>(Done * kBarWidth / Total);
        bar = " [" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "]";
    }
    // Back to the line's start, the new state, and the rest of the old one cleared.
    Out << '\r' << What << bar << ' ' << StateText(now) << "\x1b[K" << std::flush;
    BarShown = true;
    ShownDone = Done;
    LastShown = now;
}

void TConsoleProgress::WriteLine(steady_clock::time_point now) {
    Out << What << ": " << StateText(now) << std::endl;
    ShownDone = Done;
    // A jump over several tenths gives one line, not one for each.
    ShownTenths = TenthsDone();
    LastShown = now;
}

void TConsoleMemberSteps::SetPosition(int position) {
    Position = position;
    Console.Update(Position);
}

void TConsoleMemberSteps::SetMax(int max) {
    // Position is left as it is, so only SetPosition restarts the count; steps reported while no
    // work is active are not shown.
    Console.Begin("Expanding", max, TConsoleProgress::TUnit::Members);
}

void TConsoleMemberSteps::StepIt() {
    Console.Update(++Position);
}
