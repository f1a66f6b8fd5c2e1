#include "tools/ToolSignals.h"

#include <unistd.h>

#include <atomic>

namespace {

constexpr int kSignals[kToolSignalCount] = {SIGINT, SIGTERM, SIGHUP};

// The file to remove; written only while gArmed is 0, read by the handler only while it is 1.
std::string gPath;
volatile sig_atomic_t gArmed = 0;
// The signal that asked for a cancel, or 0.
std::atomic<int> gCancelSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

// Lets signal end the process as it would by default.
void EndBy(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// Removes the armed file, then lets the signal end the process.
void RemoveAndEnd(int signal) {
    if (gArmed) ::unlink(gPath.c_str());
    EndBy(signal);
}

// Notes the signal for the work to see.
void NoteCancel(int signal) {
    gCancelSignal = signal;
}

// The set of the signals handled.
sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    return set;
}

// Makes handler the handler of every signal, keeping the former ones in former.
void Install(void (*handler)(int), struct sigaction (&former)[kToolSignalCount]) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = HandledSignals();
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kToolSignalCount; ++i) ::sigaction(kSignals[i], &action, &former[i]);
}

// Puts the handlers kept in former back.
void Restore(const struct sigaction (&former)[kToolSignalCount]) {
    for (int i = 0; i < kToolSignalCount; ++i) ::sigaction(kSignals[i], &former[i], nullptr);
}

}  // namespace

TRemoveOnSignal::TRemoveOnSignal() {
    Install(RemoveAndEnd, FFormer);
}

TRemoveOnSignal::~TRemoveOnSignal() {
    Disarm();
    Restore(FFormer);
}

void TRemoveOnSignal::Arm(const std::string& path) {
    gArmed = 0;
    gPath = path;
    gArmed = 1;
}

void TRemoveOnSignal::Disarm() {
    gArmed = 0;
}

TCancelOnSignal::TCancelOnSignal() {
    Install(NoteCancel, FFormer);
}

TCancelOnSignal::~TCancelOnSignal() {
    Restore(FFormer);
}

bool TCancelOnSignal::Requested() const {
    return gCancelSignal != 0;
}

void TCancelOnSignal::EndByTheSignal() {
    if (int signal = gCancelSignal) EndBy(signal);
}

TSignalsHeld::TSignalsHeld() {
    sigset_t held = HandledSignals();
    ::sigprocmask(SIG_BLOCK, &held, &FFormer);
}

TSignalsHeld::~TSignalsHeld() {
    ::sigprocmask(SIG_SETMASK, &FFormer, nullptr);
}
