/*
 * Draws a bar over itself with carriage returns and wipes it before other output. FShown records
 * whether a bar is on screen, so Clear writes nothing when there is none.
 */
#include "tools/ProgressBar.h"

#include <unistd.h>

#include <algorithm>

namespace {

constexpr std::chrono::seconds kQuietStart(1);
constexpr std::chrono::milliseconds kRedrawInterval(100);
constexpr int kBarWidth = 40;  // characters between the brackets

}  // namespace

// A total of at least 1 keeps Draw from dividing by zero for an empty archive.
TProgressBar::TProgressBar(bool wanted, int64_t total)
    : FEnabled(wanted && ::isatty(STDERR_FILENO) == 1), FTotal(std::max<int64_t>(total, 1)) {}

TProgressBar::~TProgressBar() {
    Clear();
}

bool TProgressBar::Due() const {
    if (!FEnabled) return false;
    TClock::time_point now = TClock::now();
    return now - FStart >= kQuietStart && now - FLastDrawn >= kRedrawInterval;
}

void TProgressBar::Draw(int64_t done) {
    if (!FEnabled) return;
    int64_t percent = std::clamp<int64_t>(done * 100 / FTotal, 0, 100);
    // Rounded down: 37 percent fills 14 of the 40 places.
    int filled = static_cast<int>(percent * kBarWidth / 100);
    std::string bar = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') +
                      "] " + std::to_string(percent) + "%  ";
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
    FShown = true;
    FLastDrawn = TClock::now();
}

void TProgressBar::Clear() {
    if (!FShown) return;
    // The 50 blanks cover the longest bar, 49 characters at 100%.
    std::fprintf(stderr, "\r%*s\r", kBarWidth + 10, "");
    std::fflush(stderr);
    FShown = false;
}

void TProgressBar::PutLine(FILE* out, const std::string& line) {
    Clear();
    std::fprintf(out, "%s\n", line.c_str());
}
