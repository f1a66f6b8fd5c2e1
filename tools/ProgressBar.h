#pragma once
// A one-line progress bar on standard error for work that takes longer than a second. Nothing
// is drawn before that second has passed, nor when standard error is not a terminal.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class TProgressBar {
  public:
    // A bar for work of total units; when wanted is false it never draws.
    TProgressBar(bool wanted, int64_t total);
    // Takes the bar off the screen.
    ~TProgressBar();
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    // Whether a new drawing is due: the first second is over and the last one is a tenth old.
    bool Due() const;
    // Draws the bar for done units of the total.
    void Draw(int64_t done);
    // Takes the bar off the screen, so that a line can be written; the next Draw brings it back.
    void Clear();
    // Writes one line to out with the bar out of the way.
    void PutLine(FILE* out, const std::string& line);

  private:
    using TClock = std::chrono::steady_clock;

    bool FEnabled;
    int64_t FTotal;
    TClock::time_point FStart = TClock::now();
    TClock::time_point FLastDrawn;
    bool FShown = false;
};
