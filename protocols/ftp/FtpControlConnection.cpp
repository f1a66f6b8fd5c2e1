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

const char* const kSendFailure = "Cannot send to the FTP server";
const char* const kReadFailure = "Cannot read from the FTP server";

// Raises the error of a connection this side has closed, or was never opened.
[[noreturn]] void RaiseClosed(bool everOpened) {
    if (everOpened) throw EIdClosedSocket();
    throw EIdNotConnected();
}
}  // namespace

TFtpControlConnection::TFtpControlConnection(TFtpSocket socket, TFtpTrafficEvent sent,
                                             TFtpTrafficEvent received)
    : FSocket(std::move(socket)), FSent(std::move(sent)), FReceived(std::move(received)) {}

void TFtpControlConnection::StartTls(TFtpTlsContext& context, const TFtpWait& wait) {
    if (!FSocket.IsOpen()) RaiseClosed(false);
    // Bytes that came in clear behind the reply that agreed to TLS would later pass for
    // protected replies: whoever sent them is not to be trusted.
    if (FPeeked || FReader.HoldsMore())
        throw ETlsRefused("The FTP server sent more in clear text after agreeing to TLS.");
    auto tls = std::make_unique<TFtpTls>(context, FSocket, false);
    tls->Handshake(FSocket, wait);
    FTls = std::move(tls);
}

void TFtpControlConnection::Send(const std::string& command, const TFtpWait& wait) {
    std::string line = command + "\r\n";
    if (!FSocket.IsOpen()) RaiseClosed(false);
    FSent(line);
    size_t done = 0;
    while (done < line.size()) {
        const char* rest = line.data() + done;
        const size_t left = line.size() - done;
        ssize_t n = FTls ? FTls->Send(rest, left, kSendFailure)
                         : ::send(FSocket.Fd(), rest, left, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitForSocket(FSocket, FTls ? FTls->AwaitedEvents() : POLLOUT, wait))
                RaiseClosed(true);
        } else if (errno != EINTR) {
            throw ETransferBroken(OSErrorText(kSendFailure, errno));
        }
    }
}

TFtpReply TFtpControlConnection::ReadReply(const TFtpWait& wait) {
    while (!PeekReply()) {
        if (FTls && FTls->HasPending()) continue;  // held by TLS, where no wait would see it
        if (!WaitForSocket(FSocket, FTls ? FTls->AwaitedEvents() : POLLIN, wait)) RaiseClosed(true);
    }
    return *std::exchange(FPeeked, std::nullopt);
}

const TFtpReply* TFtpControlConnection::PeekReply() {
    if (!FSocket.IsOpen()) RaiseClosed(false);
    if (!FPeeked) FPeeked = FReader.Next();
    // One read at most: a peer that keeps sending must not keep this side from its waits, where
    // the window is pumped and the cancel heard.
    if (!FPeeked && ReceiveAvailable()) FPeeked = FReader.Next();
    return FPeeked ? &*FPeeked : nullptr;
}

// Takes one read's worth of what the server has sent; false when nothing was taken.
bool TFtpControlConnection::ReceiveAvailable() {
    char buffer[kControlReadSize];
    ssize_t n = FTls ? FTls->Receive(buffer, sizeof buffer, kReadFailure)
                     : ::recv(FSocket.Fd(), buffer, sizeof buffer, 0);
    if (n > 0) {
        FReceived(std::string(buffer, static_cast<size_t>(n)));
        FReader.Feed(buffer, static_cast<size_t>(n));
        // The rest of a TLS record is taken too (a record at most): a wait on the socket
        // would not see it.
        if (FTls && FTls->HasPending()) ReceiveAvailable();
        return true;
    }
    if (n == 0) throw ETransferBroken("The FTP server closed the connection.");
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
    throw ETransferBroken(OSErrorText(kReadFailure, errno));
}
