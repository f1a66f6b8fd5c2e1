/*
 * Moves and closes socket descriptors, and waits on them with poll in slices. WaitForSocket passes
 * its one socket to WaitForAny, which alternates poll with the event pump. A pumped handler may
 * close a socket, so openness is checked again after a pump.
 */
#include "protocols/ftp/FtpSocket.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/Exception.h"
#include "platform/Pump.h"

TFtpSocket& TFtpSocket::operator=(TFtpSocket&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        FFd = other.FFd;
        other.FFd = -1;
    }
    return *this;
}

void TFtpSocket::Close() {
    if (FFd < 0) return;
    ::close(FFd);
    FFd = -1;
}

bool BytesWaiting(const TFtpSocket& socket) {
    int waiting = 0;
    // A failed query, as on a closed socket (descriptor -1), counts as nothing waiting.
    return ::ioctl(socket.Fd(), FIONREAD, &waiting) == 0 && waiting > 0;
}

void SetReceiveBuffer(const TFtpSocket& socket, int bytes) {
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

namespace {
// Whether every one of sockets is still open.
bool AllOpen(std::initializer_list<TFtpAwaited> sockets) {
    return std::all_of(sockets.begin(), sockets.end(),
                       [](const TFtpAwaited& s) { return s.Socket.IsOpen(); });
}
}  // namespace

bool WaitForAny(std::initializer_list<TFtpAwaited> sockets, const TFtpWait& wait) {
    std::vector<pollfd> entries;
    // Descriptor numbers are copied once, so no poll may follow a Close: the kernel can reuse the
    // number.
    for (const TFtpAwaited& s : sockets) entries.push_back({s.Socket.Fd(), s.Events, 0});
    while (AllOpen(sockets)) {
        int ready = ::poll(entries.data(), entries.size(), wait.SliceMs());
        if (ready < 0 && errno != EINTR) RaiseOSError("poll", errno);
        if (PumpIfDue()) {
            if (!AllOpen(sockets)) break;
            wait.EndIfCancelled();
        }
        // An error or hang-up also counts as ready; the caller's next read or write reveals it.
        if (ready > 0) return true;
    }
    return false;
}

bool WaitForSocket(const TFtpSocket& socket, short events, const TFtpWait& wait) {
    return WaitForAny({{socket, events}}, wait);
}
