#pragma once
// Running without a display: texts on standard error, and SIGINT, SIGTERM or SIGHUP taken as
// a confirmed cancel.
#include <functional>

// True when the program is to run headless: the Qt platform chosen first (-platform among
// argv, else QT_QPA_PLATFORM) is offscreen or minimal, or none is chosen and there is no
// display (neither DISPLAY nor WAYLAND_DISPLAY set), or the display that Qt would open (no
// platform or xcb chosen) cannot be opened, which one line on standard error says: the Wayland
// display's socket takes no connection and no X display is named, or the X display does not
// answer.
bool ChooseHeadless(int argc, char** argv);

// Blocks SIGINT, SIGTERM and SIGHUP for the program's threads, so that a cancel arriving during
// start-up waits for the run instead of killing the program, and a TSignalCancel takes each from
// the queue. A signal that the program was started with ignored (as nohup starts it with SIGHUP)
// stays ignored, also by the TSignalCancel. Call early in main, and only where a TSignalCancel
// follows.
void HoldCancelSignals();

// Turns SIGINT, SIGTERM and SIGHUP into a call of onSignal from Poll or Wait, for the life of
// the object, whichever thread they were sent to; a signal held back since start-up is passed
// on too, and one after its end is ignored.
class TSignalCancel {
  public:
    explicit TSignalCancel(std::function<void()> onSignal);
    ~TSignalCancel();
    TSignalCancel(const TSignalCancel&) = delete;
    TSignalCancel& operator=(const TSignalCancel&) = delete;

    // Calls onSignal once when any signal has come since the last call.
    void Poll();
    // Waits until a signal comes, then calls onSignal.
    void Wait();

  private:
    std::function<void()> OnSignal;
};
