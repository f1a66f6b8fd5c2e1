#pragma once
// What the download run needs of its host: the status line, the busy state, the two progress
// displays, the debug list, the end of the run, and a clock for the waits between attempts.
// The main window and the console (app/ConsoleHost.cpp) implement it; tests fake it.
#include <chrono>
#include <cstdint>
#include <string>

#include "archive/DecompressHost.h"

class IRunHost {
  public:
    virtual ~IRunHost() = default;
    // Shows text as the status line.
    virtual void ShowStatus(const std::string& text) = 0;
    // Marks the run as under way or over.
    virtual void SetBusy(bool busy) = 0;
    // The transfer's progress in bytes; total <= 0 when it is unknown.
    virtual void ProgressBegin(int64_t total) = 0;
    virtual void ProgressUpdate(int64_t done) = 0;
    virtual void ProgressEnd() = 0;
    // The expansion's progress, stepped once per member.
    virtual IProgressBar& MemberProgress() = 0;
    // Appends text (possibly several lines) to the debug list, prefix before each line.
    virtual void AddDebugLines(const std::string& prefix, const std::string& text) = 0;
    // Shows what has changed at once, before work that holds the thread starts.
    virtual void Repaint() = 0;
    // The run is over and cleaned up: the window closes.
    virtual void RunEnded() = 0;
    // Waits for duration while the window stays alive; false as soon as a cancel ends the wait.
    virtual bool Wait(std::chrono::milliseconds duration) = 0;
};
