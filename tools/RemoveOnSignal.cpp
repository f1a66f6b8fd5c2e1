#include "RemoveOnSignal.h"

#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The file to remove; written only while gArmed is 0, read by the handler only while it is 1.
std::string gPath;
volatile sig_atomic_t gArmed = 0;
struct sigaction gFormer[sizeof kSignals / sizeof kSignals[0]];

// Removes the armed file, then lets the signal end the process as it would by default.
void OnSignal(int signal) {
    if (gArmed) ::unlink(gPath.c_str());
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// The set of the signals handled.
sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

TRemoveOnSignal::TRemoveOnSignal() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_mask = HandledSignals();
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        ::sigaction(kSignals[i], &action, &gFormer[i]);
    }
}

TRemoveOnSignal::~TRemoveOnSignal() {
    Disarm();
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        ::sigaction(kSignals[i], &gFormer[i], nullptr);
    }
}

void TRemoveOnSignal::Arm(const std::string& path) {
    gArmed = 0;
    gPath = path;
    gArmed = 1;
}

void TRemoveOnSignal::Disarm() {
    gArmed = 0;
}

TSignalsHeld::TSignalsHeld() {
    sigset_t held = HandledSignals();
    ::sigprocmask(SIG_BLOCK, &held, &FFormer);
}

TSignalsHeld::~TSignalsHeld() {
    ::sigprocmask(SIG_SETMASK, &FFormer, nullptr);
}
