#pragma once
// SIGINT, SIGTERM and SIGHUP as a confirmed cancel of the download run, in either host: taken
// from the queue or through a self-pipe, never left to end the program.
#include <functional>

// Blocks SIGINT, SIGTERM and SIGHUP for the program's threads, so that a cancel arriving during
// start-up waits for the run instead of killing the program, and a TSignalCancel takes each from
// the queue. A signal that the program was started with ignored (as nohup starts it with SIGHUP)
// stays ignored, also by the TSignalCancel. Call early, before the threads that are to hold
// them start, and only where a TSignalCancel follows.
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
    // Waits until a signal comes (or Wake is called), then calls onSignal.
    void Wait();
    // Ends a Wait on another thread as a signal would.
    void Wake();

  private:
    std::function<void()> OnSignal;
};
