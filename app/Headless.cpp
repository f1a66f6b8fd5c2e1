#include "app/Headless.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QSocketNotifier>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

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

// The signals that cancel a run without a display: an interrupt, a termination, and the end of
// the terminal or session the run was started from.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Installs handler for the cancel signals.
void SetCancelSignalHandler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kCancelSignals) sigaction(signal, &action, nullptr);
}

// Blocks or unblocks (how) the cancel signals for the calling thread.
void MaskCancelSignals(int how) {
    sigset_t cancelSignals;
    sigemptyset(&cancelSignals);
    for (const int signal : kCancelSignals) sigaddset(&cancelSignals, signal);
    pthread_sigmask(how, &cancelSignals, nullptr);
}

// Whether a Qt platform name (before its ":" options) draws no window on any screen: the
// windowless ones never fail to start, and nobody can answer their dialogs.
bool IsWindowlessPlatform(std::string_view name) {
    name = name.substr(0, name.find(':'));
    return name == "offscreen" || name == "minimal";
}

// The platform Qt tries first of a list such as "xcb;offscreen".
std::string_view FirstPlatform(std::string_view platforms) {
    return platforms.substr(0, platforms.find(';'));
}

// The platform the command line chooses with -platform NAME (or --platform), or "" for none.
std::string_view PlatformArgument(int argc, char** argv) {
    for (int index = 1; index + 1 < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "-platform" || argument == "--platform") return argv[index + 1];
    }
    return {};
}

// Whether an X server answers at the display named by DISPLAY, as Qt would connect to it.
bool XDisplayOpens() {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

}  // namespace

void HoldCancelSignals() {
    MaskCancelSignals(SIG_BLOCK);
}

void SilenceOffscreenRaiseNotice() {
    previousMessageHandler = qInstallMessageHandler(FilterOffscreenRaiseNotice);
}

bool ChooseHeadless(int argc, char** argv) {
    const std::string_view argument = PlatformArgument(argc, argv);
    if (!argument.empty()) return IsWindowlessPlatform(FirstPlatform(argument));
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    const std::string_view first = FirstPlatform(variable ? variable : "");
    const bool wantsX = first == "xcb" || (first.empty() && !EnvironmentSet("WAYLAND_DISPLAY") &&
                                           EnvironmentSet("DISPLAY"));
    if (wantsX) {
        if (XDisplayOpens()) return false;
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "Cannot open the display \"%s\": running without a window.\n",
                     display ? display : "");
    } else if (!first.empty()) {
        return IsWindowlessPlatform(first);
    } else if (EnvironmentSet("WAYLAND_DISPLAY")) {
        return false;
    }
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
