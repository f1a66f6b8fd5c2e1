/*
 * Owns a socket descriptor through moves and closing, and waits on sockets while events go on
 * being served. A wait is cut into slices of at most kPumpSliceMs with PumpEvents between them; if
 * a handler closes the socket meanwhile, the wait ends with false.
 */
#include "FtpSocket.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Exception.h"
#include "Pump.h"

TFtpSocket& TFtpSocket::operator=(TFtpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void TFtpSocket::Close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

bool WaitForSocket(const TFtpSocket& socket, short events, TFtpClock::time_point deadline) {
    using std::chrono::milliseconds;
    while (socket.IsOpen()) {
        auto now = TFtpClock::now();
        if (now >= deadline) throw Exception("Connect timed out.");
        // The cast drops fractions, so 0.4 ms left would become a zero timeout and a busy loop;
        // adding 1 prevents that.
        auto left = std::chrono::duration_cast<milliseconds>(deadline - now).count() + 1;
        pollfd entry{socket.Fd(), events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(kPumpSliceMs, left)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) RaiseOSError("poll", errno);
        PumpEvents();
    }
    return false;
}

void TPumpClock::PumpIfDue() {
    auto now = TFtpClock::now();
    if (now < next_) return;
    // Set before pumping, so that a nested call from an event handler is not due at once.
    next_ = now + std::chrono::milliseconds(kPumpSliceMs);
    PumpEvents();
}
