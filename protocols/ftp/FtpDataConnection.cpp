#include "protocols/ftp/FtpDataConnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <fstream>

#include "platform/Exception.h"
#include "platform/Pump.h"
#include "protocols/ProtocolBase.h"
#include "protocols/TcpKeepalive.h"
#include "protocols/ftp/FtpConnect.h"
#include "protocols/ftp/FtpWriteBatch.h"

namespace {
// Bytes gathered from the data connection for one write to the target. Sixteen reads per write
// save most write calls, and the batch is small enough to stay in the processor's cache between
// the copy out of the socket and the copy into the file (a megabyte made both copies slower).
constexpr size_t kWriteBatchSize = 16 * kFtpDataReadSize;

// Receive buffer asked for on the data connection, in bytes. The kernel grows a buffer by the
// bytes read per round trip; with reads of 8 KiB on a near, fast link that never happens, and
// the sender then waits for a window update after nearly every segment.
constexpr int kDataReceiveBuffer = 4 << 20;

// The receive buffer to ask for: the large one where the system grants all of it, else 0 (the
// kernel's own sizing, which a capped, smaller buffer would turn into a loss on distant links).
// It is asked for on the listening socket, whose connections take it over, or before
// connecting: the window's scale and ceiling are fixed when the connection is made, and a
// buffer set on a connected socket would hold its window at the small size it started with.
int ReceiveBufferToAsk() {
    std::ifstream limitFile("/proc/sys/net/core/rmem_max");
    int64_t limit = 0;
    return limitFile >> limit && limit >= kDataReceiveBuffer ? kDataReceiveBuffer : 0;
}

// Readies a newly made data connection for the transfer: reads of whole blocks only, for fewer,
// fuller reads when the data comes in trickles.
void PrepareForData(const TFtpSocket& data) {
    int lowWater = kFtpDataReadSize;
    ::setsockopt(data.Fd(), SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
}

const char* const kReadFailure = "Cannot read the data connection";

// Reads data into batch until the server closes it, Close runs or more than limit bytes
// (-1: no limit) arrive, reporting the running count after each read, or until it has waited
// stallSeconds (0: no limit) for a byte. Over TLS when tls is set. It reads before it waits,
// so a busy connection costs one call per read.
TFtpReceived ReadUntilClosed(const TFtpSocket& data, TFtpTls* tls, TFtpWriteBatch& batch,
                             const TFtpWorkEvent& work, int64_t limit, int stallSeconds) {
    TFtpReceived received;
    while (data.IsOpen()) {
        ssize_t n = tls ? tls->Receive(batch.Space(), kFtpDataReadSize, kReadFailure)
                        : ::recv(data.Fd(), batch.Space(), kFtpDataReadSize, 0);
        if (n > 0) {
            received.Overrun = limit >= 0 && n > limit - received.Count;
            if (received.Overrun) n = limit - received.Count;
            batch.Add(static_cast<size_t>(n));
            received.Count += n;
            work(received.Count);
            if (received.Overrun) break;
            PumpIfDue();
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitForSocket(data, tls ? tls->AwaitedEvents() : POLLIN,
                          TFtpWait::ForData(stallSeconds));
        } else if (errno != EINTR) {
            throw ETransferBroken(OSErrorText(kReadFailure, errno));
        }
    }
    return received;
}
}  // namespace

uint16_t TFtpDataConnection::Listen(const TSocketAddress& local) {
    Close();
    listener_ = TFtpSocket(::socket(local.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener_.IsOpen()) RaiseOSError("socket", errno);
    if (int buffer = ReceiveBufferToAsk()) SetReceiveBuffer(listener_, buffer);
    TSocketAddress address = local;
    address.SetPort(0);
    if (::bind(listener_.Fd(), address.Raw(), address.Length()) != 0 ||
        ::listen(listener_.Fd(), 4) != 0) {
        RaiseOSError("Cannot listen for the data connection", errno);
    }
    return LocalAddressOf(listener_.Fd()).Port();
}

bool TFtpDataConnection::TryAccept(const TSocketAddress& peer) {
    while (true) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        TFtpSocket incoming(::accept4(listener_.Fd(), reinterpret_cast<sockaddr*>(&from), &length,
                                      SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!incoming.IsOpen()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            RaiseOSError("Cannot accept the data connection", errno);
        }
        // Anyone who can reach the port could otherwise feed us the file.
        if (!TSocketAddress(reinterpret_cast<const sockaddr*>(&from), length).SameHost(peer))
            continue;
        listener_.Close();
        EnableKeepalive(incoming.Fd());
        PrepareForData(incoming);
        data_ = std::move(incoming);
        return true;
    }
}

void TFtpDataConnection::StartConnect(const TSocketAddress& server) {
    Close();
    data_ = ::StartConnect(server, ReceiveBufferToAsk());
    server_ = server;
    connecting_ = true;
}

bool TFtpDataConnection::TryFinishConnect() {
    if (connecting_ && CheckConnected(data_, server_)) {
        connecting_ = false;
        PrepareForData(data_);
    }
    return !connecting_;
}

bool TFtpDataConnection::HasData() const {
    pollfd entry{data_.Fd(), POLLIN, 0};
    return data_.IsOpen() && ::poll(&entry, 1, 0) > 0;
}

TFtpReceived TFtpDataConnection::Receive(TStream& target, const TFtpWorkEvent& work, int64_t limit,
                                         int stallSeconds) {
    TFtpWriteBatch batch(target, kWriteBatchSize, kFtpDataReadSize);
    TFtpReceived received;
    try {
        received = ReadUntilClosed(data_, tls_.get(), batch, work, limit, stallSeconds);
    } catch (...) {
        // What arrived before the failure stays in the target: a resumed retrieval starts at its
        // end.
        batch.FlushQuietly();
        throw;
    }
    batch.Flush();
    if (tls_) tls_->Shutdown();
    tls_.reset();
    data_.Close();
    return received;
}

void TFtpDataConnection::StartTls(TFtpTlsContext& context) {
    // TLS records come in sizes of their own, the handshake's far below a block: a wait for a
    // whole block would wait for ever.
    int lowWater = 1;
    ::setsockopt(data_.Fd(), SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
    tls_ = std::make_unique<TFtpTls>(context, data_, true);
}

void TFtpDataConnection::Close() {
    listener_.Close();
    tls_.reset();
    data_.Close();
    connecting_ = false;
}
