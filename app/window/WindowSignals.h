#pragma once
// SIGINT, SIGTERM and SIGHUP for the window, taken as the console takes them: a confirmed
// cancel on the window's thread. A thread of its own waits for them, so that a window whose
// thread is stuck (Qt waiting for an X server that stopped answering) still ends on one.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/run/CancelSignals.h"

class QObject;

class TWindowSignals {
  public:
    // Holds the signals (see HoldCancelSignals) and starts waiting for them: make it before
    // the application object, whose threads are to hold them too.
    TWindowSignals();
    // Stops waiting; a signal from then on is ignored. Call before receiver goes.
    void Stop();
    ~TWindowSignals() { Stop(); }
    TWindowSignals(const TWindowSignals&) = delete;
    TWindowSignals& operator=(const TWindowSignals&) = delete;

    // From now on each signal, and one that came before, calls onSignal on the thread of
    // receiver's event loop. One that the loop has not taken within kTakeSeconds ends the
    // program at once with exit code 10, without the run's clean-up.
    void Deliver(QObject* receiver, std::function<void()> onSignal);

    static constexpr int kTakeSeconds = 5;

  private:
    // On the waiting thread: a signal has come; ends the program when it is not taken in time.
    void Arrived();
    // Hands the signals not yet taken to the receiver's loop; with Lock held.
    void Post();
    // On the receiver's thread: takes the signals handed over.
    void Take();

    std::mutex Lock;
    std::condition_variable Taken;
    unsigned Requests = 0;  // signals come so far
    unsigned Served = 0;    // those that the receiver has taken
    bool Stopping = false;
    QObject* Receiver = nullptr;
    std::function<void()> OnSignal;
    std::unique_ptr<TSignalCancel> Signals;
    std::thread Waiter;
};
