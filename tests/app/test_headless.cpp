// Cancel signals without a display: one that arrives during start-up, before the run can take
// it, must wait for the run, one after the end must not kill the program, and one ignored when
// the program started stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/run/CancelSignals.h"

TEST(Headless, SignalHeldDuringStartUpReachesTheCancelOnce) {
    HoldCancelSignals();
    ::raise(SIGTERM);  // without the hold this would end the test process here
    int cancels = 0;
    {
        TSignalCancel signalCancel([&cancels] { ++cancels; });
        for (int round = 0; round < 10; ++round) signalCancel.Poll();
        EXPECT_EQ(cancels, 1);
        ::raise(SIGINT);  // taken from now on as it comes
        signalCancel.Wait();
        EXPECT_EQ(cancels, 2);
    }
    // After the run's end a late signal must not kill the process and change its exit code,
    // even when a library's thread with a mask of its own is the one that takes it.
    std::atomic<bool> done = false;
    std::thread libraryThread([&done] {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ::kill(::getpid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    libraryThread.join();
    EXPECT_EQ(cancels, 2);
}

// Started as nohup starts a program, with SIGHUP ignored: the end of the session cancels nothing,
// while a termination still cancels.
TEST(Headless, ASignalIgnoredAtTheStartStaysIgnored) {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGHUP, SIG_IGN);
    HoldCancelSignals();
    int cancels = 0;
    TSignalCancel signalCancel([&cancels] { ++cancels; });
    ::raise(SIGHUP);
    signalCancel.Poll();
    EXPECT_EQ(cancels, 0);
    ::raise(SIGTERM);
    signalCancel.Poll();
    EXPECT_EQ(cancels, 1);
}
