#include "app/Headless.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QtGlobal>
#include <cerrno>
#include <cstdlib>

namespace {

// The self-pipe through which the signal handler wakes the event loop.
int signalPipe[2] = {-1, -1};

// Signal handler: wakes the event loop through the pipe (async-signal-safe).
void OnCancelSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t wrote = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// The message handler that was installed before the offscreen notice filter.
QtMessageHandler previousMessageHandler = nullptr;

// Passes every message on to the previous handler but the offscreen platform's raise notice.
void FilterOffscreenRaiseNotice(QtMsgType type, const QMessageLogContext& context,
                                const QString& message) {
    if (message == QLatin1String("This plugin does not support raise()")) return;
    if (previousMessageHandler) previousMessageHandler(type, context, message);
}

// Whether the environment variable name is set and not empty.
bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Installs handler for SIGINT and SIGTERM.
void SetCancelSignalHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Blocks or unblocks (how) SIGINT and SIGTERM for the calling thread.
void MaskCancelSignals(int how) {
    sigset_t cancelSignals;
    sigemptyset(&cancelSignals);
    sigaddset(&cancelSignals, SIGINT);
    sigaddset(&cancelSignals, SIGTERM);
    pthread_sigmask(how, &cancelSignals, nullptr);
}

}  // namespace

void HoldCancelSignals() {
    MaskCancelSignals(SIG_BLOCK);
}

void SilenceOffscreenRaiseNotice() {
    previousMessageHandler = qInstallMessageHandler(FilterOffscreenRaiseNotice);
}

bool ChooseOffscreenWithoutDisplay() {
    if (EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY") ||
        EnvironmentSet("QT_QPA_PLATFORM"))
        return false;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

TSignalCancel::TSignalCancel(std::function<void()> onSignal) : OnSignal(std::move(onSignal)) {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        Notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        connect(Notifier.get(), &QSocketNotifier::activated, this, &TSignalCancel::Drain);
        SetCancelSignalHandler(OnCancelSignal);
    }
    // A signal held back until now reaches the handler here, and the event loop sees it.
    MaskCancelSignals(SIG_UNBLOCK);
}

TSignalCancel::~TSignalCancel() {
    // A signal from now on comes too late to change the outcome, so it is ignored: a mask would
    // not do, as threads of the libraries take signals with masks of their own.
    SetCancelSignalHandler(SIG_IGN);
    if (!Notifier) return;
    Notifier.reset();
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

// Empties the pipe and passes the cancel on once.
void TSignalCancel::Drain() {
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    OnSignal();
}
