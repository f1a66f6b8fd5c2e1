#pragma once
// Removes a file when the tool is ended by SIGINT, SIGTERM or SIGHUP, so that an interrupted
// create leaves nothing behind; the signal then ends the tool as it would have.
#include <signal.h>

#include <string>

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
};

// Holds SIGINT, SIGTERM and SIGHUP back while it lives; one that arrives meanwhile is
// delivered at its end. Makes a file's creation and its arming one step.
class TSignalsHeld {
  public:
    TSignalsHeld();
    ~TSignalsHeld();
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

  private:
    sigset_t FFormer;
};
