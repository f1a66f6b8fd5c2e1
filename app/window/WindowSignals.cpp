/*
 * Carries cancel signals from a waiting thread to the receiver's event loop. Arrived counts a
 * signal in Requests and queues Take, which brings Served level with Requests and calls OnSignal.
 * Arrived meanwhile waits for that and ends the process when the time runs out. Lock guards the
 * counters, the receiver and Stopping, which both threads use.
 */
#include "app/window/WindowSignals.h"

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>

TWindowSignals::TWindowSignals() {
    HoldCancelSignals();
    Signals = std::make_unique<TSignalCancel>([this] { Arrived(); });
    Waiter = std::thread([this] {
        for (;;) {
            {
                const std::lock_guard lock(Lock);
                if (Stopping) return;
            }
            Signals->Wait();
        }
    });
}

void TWindowSignals::Stop() {
    {
        const std::lock_guard lock(Lock);
        if (Stopping) return;
        // Set before Wake: the waiter looks at Stopping after each wait and would otherwise wait
        // again, and join would never return.
        Stopping = true;
    }
    Taken.notify_all();
    Signals->Wake();
    Waiter.join();
    Signals.reset();
}

void TWindowSignals::Deliver(QObject* receiver, std::function<void()> onSignal) {
    const std::lock_guard lock(Lock);
    Receiver = receiver;
    OnSignal = std::move(onSignal);
    // Signals that came before there was a receiver are still open and are queued now.
    if (Served != Requests) Post();
}

void TWindowSignals::Arrived() {
    std::unique_lock lock(Lock);
    if (Stopping) return;
    ++Requests;
    Post();
    const auto answered = [this] { return Stopping || Served == Requests; };
    if (Taken.wait_for(lock, std::chrono::seconds(kTakeSeconds), answered)) return;
    std::fputs("The window does not answer: ending without the run's clean-up.\n", stderr);
    std::_Exit(10);
}

void TWindowSignals::Post() {
    if (Receiver)
        QMetaObject::invokeMethod(
            Receiver, [this] { Take(); }, Qt::QueuedConnection);
}

void TWindowSignals::Take() {
    std::function<void()> onSignal;
    {
        const std::lock_guard lock(Lock);
        if (Stopping || Served == Requests) return;
        // Takes all open signals at once: with Requests 3 and Served 0, OnSignal runs once, and
        // the other queued calls find nothing to do.
        Served = Requests;
        onSignal = OnSignal;
    }
    Taken.notify_all();
    // Called without Lock, since the handler may run long or call Stop, which locks it itself.
    if (onSignal) onSignal();
}
