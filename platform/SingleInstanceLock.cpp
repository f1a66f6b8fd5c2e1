#include "SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

TSingleInstanceLock::TSingleInstanceLock(const std::string& name) {
    fd_ = open(LockFilePath(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    int result;
    do result = flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        state_ = lsHeld;
    else
        state_ = errno == EWOULDBLOCK ? lsTakenElsewhere : lsUnavailable;
}

TSingleInstanceLock::~TSingleInstanceLock() {
    if (fd_ >= 0) close(fd_);
}

std::string TSingleInstanceLock::LockFilePath(const std::string& name) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir && *runtimeDir) return std::string(runtimeDir) + "/" + name + ".lock";
    const char* tempDir = std::getenv("TMPDIR");
    const std::string base = (tempDir && *tempDir) ? tempDir : "/tmp";
    return base + "/" + name + "-" + std::to_string(getuid()) + ".lock";
}
