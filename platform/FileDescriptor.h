#pragma once
// One open descriptor, closed when its owner goes.
#include <unistd.h>

#include <cerrno>
#include <utility>

class TFd {
  public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(TFd&& other) noexcept : FFd(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept {
        std::swap(FFd, other.FFd);
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    // Gives the descriptor up to the caller.
    int Release() { return std::exchange(FFd, -1); }
    // Closes now, so that a failure of the last write-back is seen; 0 or the errno.
    int Close() {
        if (FFd < 0) return 0;
        return ::close(Release()) == 0 ? 0 : errno;
    }

  private:
    int FFd;
};
