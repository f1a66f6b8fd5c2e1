#include "app/run/CancelSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The self-pipe through which the signal handler tells the run's pump.
int signalPipe[2] = {-1, -1};

// Signal handler: writes to the pipe (async-signal-safe).
void OnCancelSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t wrote = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// The signals that cancel the run: an interrupt, a termination, and the end of the terminal or
// session the run was started from.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The cancel signals that the program was started with ignored, as nohup starts it with SIGHUP:
// whoever started it asked that those do nothing.
sigset_t ignoredAtStart;

// The cancel signals as a set, less those ignored at the start: the kernel queues a held signal
// even when it is ignored, and the queue must not pass it on.
sigset_t CancelSignals() {
    sigset_t cancelSignals;
    sigemptyset(&cancelSignals);
    for (const int signal : kCancelSignals)
        if (!sigismember(&ignoredAtStart, signal)) sigaddset(&cancelSignals, signal);
    return cancelSignals;
}

// Installs handler for the cancel signals.
void SetCancelSignalHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const sigset_t cancelSignals = CancelSignals();
    for (const int signal : kCancelSignals)
        if (sigismember(&cancelSignals, signal)) sigaction(signal, &action, nullptr);
}

}  // namespace

void HoldCancelSignals() {
    sigemptyset(&ignoredAtStart);
    for (const int signal : kCancelSignals) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            sigaddset(&ignoredAtStart, signal);
    }
    const sigset_t cancelSignals = CancelSignals();
    pthread_sigmask(SIG_BLOCK, &cancelSignals, nullptr);
}

TSignalCancel::TSignalCancel(std::function<void()> onSignal) : OnSignal(std::move(onSignal)) {
    // The signals stay held: Poll takes them from the queue, wherever the run is, and the
    // threads started from here on hold them too. The handler serves a library's thread that
    // takes them with a mask of its own.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) SetCancelSignalHandler(OnCancelSignal);
}

TSignalCancel::~TSignalCancel() {
    // A signal from now on comes too late to change the outcome, so it is ignored: a mask would
    // not do, as threads of the libraries take signals with masks of their own.
    SetCancelSignalHandler(SIG_IGN);
    if (signalPipe[0] < 0) return;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TSignalCancel::Poll() {
    const sigset_t cancelSignals = CancelSignals();
    const timespec now = {0, 0};
    bool signalled = false;
    while (sigtimedwait(&cancelSignals, nullptr, &now) > 0) signalled = true;
    char bytes[16];
    while (signalPipe[0] >= 0 && read(signalPipe[0], bytes, sizeof bytes) > 0) signalled = true;
    if (signalled) OnSignal();
}

void TSignalCancel::Wait() {
    // The wait lets the signals through, to the handler, which wakes it through the pipe.
    sigset_t none;
    sigemptyset(&none);
    pollfd readable = {signalPipe[0], POLLIN, 0};
    while (signalPipe[0] >= 0 && ppoll(&readable, 1, nullptr, &none) < 0 && errno == EINTR) {
        if (poll(&readable, 1, 0) > 0) break;  // not some other signal's interruption
    }
    Poll();
}

void TSignalCancel::Wake() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t wrote = write(signalPipe[1], &byte, 1);
}
