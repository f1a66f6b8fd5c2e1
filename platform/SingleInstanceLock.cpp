/*
 * Takes a per-user lock without waiting and records the outcome as a state. The constructor
 * derives the path, opens the file and then tries the flock; a failure before the flock leaves the
 * state at lsUnavailable. The descriptor stays in the object afterwards, because closing it would
 * drop the lock.
 */
#include "platform/SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/RuntimeFolder.h"

namespace {

// Opens the lock file at path when it is a regular file of the user's own; -1 otherwise.
int OpenOwnLockFile(const std::string& path) {
    if (path.empty()) return -1;
    TFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0) return -1;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid()) return -1;
    return fd.Release();
}

}  // namespace

TSingleInstanceLock::TSingleInstanceLock(const std::string& name)
    : FFd(OpenOwnLockFile(LockFilePath(name))) {
    if (!FFd.IsOpen()) return;
    int result;
    do result = flock(FFd.Get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    // EWOULDBLOCK means that another open of the file has the lock; other errors say nothing about
    // a second copy.
    if (result == 0)
        FState = lsHeld;
    else
        FState = errno == EWOULDBLOCK ? lsTakenElsewhere : lsUnavailable;
}

std::string TSingleInstanceLock::LockFilePath(const std::string& name) {
    const std::string folder = PrivateRuntimeFolder();
    return folder.empty() ? "" : folder + "/" + name + ".lock";
}
