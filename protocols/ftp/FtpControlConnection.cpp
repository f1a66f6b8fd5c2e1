#include "protocols/ftp/FtpControlConnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "platform/Exception.h"
#include "protocols/ProtocolBase.h"

namespace {
// Size of one read from the control connection, in bytes.
constexpr size_t kControlReadSize = 8192;

// Raises the error of a connection this side has closed, or was never opened.
[[noreturn]] void RaiseClosed(bool everOpened) {
    if (everOpened) throw EIdClosedSocket();
    throw EIdNotConnected();
}
}  // namespace

TFtpControlConnection::TFtpControlConnection(TFtpSocket socket, TFtpTrafficEvent sent,
                                             TFtpTrafficEvent received)
    : socket_(std::move(socket)), sent_(std::move(sent)), received_(std::move(received)) {}

void TFtpControlConnection::Send(const std::string& command, const TFtpWait& wait) {
    std::string line = command + "\r\n";
    if (!socket_.IsOpen()) RaiseClosed(false);
    sent_(line);
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::send(socket_.Fd(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitForSocket(socket_, POLLOUT, wait)) RaiseClosed(true);
        } else if (errno != EINTR) {
            throw ETransferBroken(OSErrorText("Cannot send to the FTP server", errno));
        }
    }
}

TFtpReply TFtpControlConnection::ReadReply(const TFtpWait& wait) {
    while (!PeekReply()) {
        if (!WaitForSocket(socket_, POLLIN, wait)) RaiseClosed(true);
    }
    return *std::exchange(peeked_, std::nullopt);
}

const TFtpReply* TFtpControlConnection::PeekReply() {
    if (!socket_.IsOpen()) RaiseClosed(false);
    if (!peeked_) peeked_ = reader_.Next();
    // One read at most: a peer that keeps sending must not keep this side from its waits, where
    // the window is pumped and the cancel heard.
    if (!peeked_ && ReceiveAvailable()) peeked_ = reader_.Next();
    return peeked_ ? &*peeked_ : nullptr;
}

// Takes one read's worth of what the server has sent; false when nothing was taken.
bool TFtpControlConnection::ReceiveAvailable() {
    char buffer[kControlReadSize];
    ssize_t n = ::recv(socket_.Fd(), buffer, sizeof buffer, 0);
    if (n > 0) {
        received_(std::string(buffer, static_cast<size_t>(n)));
        reader_.Feed(buffer, static_cast<size_t>(n));
        return true;
    }
    if (n == 0) throw ETransferBroken("The FTP server closed the connection.");
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
    throw ETransferBroken(OSErrorText("Cannot read from the FTP server", errno));
}
