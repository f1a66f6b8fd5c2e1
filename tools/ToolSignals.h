#pragma once
// What the tool does on SIGINT, SIGTERM and SIGHUP: whatever it was writing must not be left
// half done. The signal then ends the tool as it would have.
#include <signal.h>

#include <string>

// The number of signals handled.
inline constexpr int kToolSignalCount = 3;

// Removes a file when one of the signals arrives, so that an interrupted create leaves nothing
// behind.
class TRemoveOnSignal {
  public:
    // Installs the handlers; no file is named yet.
    TRemoveOnSignal();
    // Puts the former handlers back.
    ~TRemoveOnSignal();
    TRemoveOnSignal(const TRemoveOnSignal&) = delete;
    TRemoveOnSignal& operator=(const TRemoveOnSignal&) = delete;

    // Names the file a signal removes from now on.
    void Arm(const std::string& path);
    // No file is removed from now on.
    void Disarm();

  private:
    struct sigaction FFormer[kToolSignalCount];
};

// Turns the signals into a request to stop that the work asks for, so that it can take away
// what it has left half done before the tool ends.
class TCancelOnSignal {
  public:
    // Installs the handlers.
    TCancelOnSignal();
    // Puts the former handlers back.
    ~TCancelOnSignal();
    TCancelOnSignal(const TCancelOnSignal&) = delete;
    TCancelOnSignal& operator=(const TCancelOnSignal&) = delete;

    // Whether one of the signals has arrived; any thread may ask.
    bool Requested() const;
    // Ends the tool by the signal that arrived, as that signal would have; nothing when none did.
    void EndByTheSignal();

  private:
    struct sigaction FFormer[kToolSignalCount];
};

// Holds the signals back while it lives; one that arrives meanwhile is delivered at its end.
// Makes a file's creation and its arming one step.
class TSignalsHeld {
  public:
    TSignalsHeld();
    ~TSignalsHeld();
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

  private:
    sigset_t FFormer;
};
