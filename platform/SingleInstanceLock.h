#pragma once
// One copy of the program per user: an exclusive flock on a lock file named after the guard's
// name, in the user's private runtime folder (see RuntimeFolder.h). The system drops the lock
// when the process ends, even after a crash. A lock file that is a link or belongs to another
// user is not used, so that nobody else can hold the guard and refuse every run.
#include <string>

#include "platform/FileDescriptor.h"

class TSingleInstanceLock {
  public:
    enum TState {
        lsHeld,            // this process holds the lock
        lsTakenElsewhere,  // another process holds it
        lsUnavailable,     // no lock file of the user's own could be opened: no guard
    };

    // Tries to take the lock called name at once, without waiting.
    explicit TSingleInstanceLock(const std::string& name);
    TSingleInstanceLock(const TSingleInstanceLock&) = delete;
    TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

    TState State() const { return FState; }

    // The lock file that guards name; empty when the user has no private runtime folder.
    static std::string LockFilePath(const std::string& name);

  private:
    TFd FFd;
    TState FState = lsUnavailable;
};
