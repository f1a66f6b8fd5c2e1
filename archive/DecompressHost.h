#pragma once
// What the decompression service needs of the main window, without Qt: the cancel state, the
// debug list, an immediate repaint, and the progress bar it steps once per member.
#include <string>

// The main window as the decompression service sees it.
class IDecompressHost {
  public:
    virtual ~IDecompressHost() = default;
    // Whether the user has cancelled the run.
    virtual bool Cancelled() = 0;
    // Appends text to the debug list with prefix before each line.
    virtual void AddDebugLines(const std::string& prefix, const std::string& text) = 0;
    // Repaints the window at once, so that a new log line shows before the work starts.
    virtual void Repaint() = 0;
};

// A progress bar whose step is one.
class IProgressBar {
  public:
    virtual ~IProgressBar() = default;
    virtual void SetPosition(int position) = 0;
    virtual void SetMax(int max) = 0;
    // Advances the position by one step.
    virtual void StepIt() = 0;
};
