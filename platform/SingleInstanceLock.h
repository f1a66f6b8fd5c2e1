#pragma once
// One copy of the program per user session: an exclusive flock on a lock file named after the
// guard's name, in $XDG_RUNTIME_DIR (else the temporary folder, with the user id in the name).
// The system drops the lock when the process ends, even after a crash.
#include <string>

class TSingleInstanceLock {
  public:
    enum TState {
        lsHeld,            // this process holds the lock
        lsTakenElsewhere,  // another process holds it
        lsUnavailable,     // the lock file could not be opened: no guard
    };

    // Tries to take the lock called name at once, without waiting.
    explicit TSingleInstanceLock(const std::string& name);
    ~TSingleInstanceLock();
    TSingleInstanceLock(const TSingleInstanceLock&) = delete;
    TSingleInstanceLock& operator=(const TSingleInstanceLock&) = delete;

    TState State() const { return state_; }

    // The lock file that guards name.
    static std::string LockFilePath(const std::string& name);

  private:
    int fd_ = -1;
    TState state_ = lsUnavailable;
};
