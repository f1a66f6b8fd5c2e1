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

// Waits for the next block of data or the end, at most stallSeconds (0: no limit) unless a byte
// came meanwhile: the low-water mark keeps poll quiet while less than a block has come, and a
// server that trickles is not stalled.
void AwaitData(const TFtpSocket& data, short events, int stallSeconds) {
    try {
        WaitForSocket(data, events, TFtpWait::ForData(stallSeconds));
    } catch (const ETransferBroken&) {
        if (!BytesWaiting(data)) throw;
    }
}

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
            AwaitData(data, tls ? tls->AwaitedEvents() : POLLIN, stallSeconds);
        } else if (errno != EINTR) {
            throw ETransferBroken(OSErrorText(kReadFailure, errno));
        }
    }
    return received;
}
}  // namespace

uint16_t TFtpDataConnection::Listen(const TSocketAddress& local) {
    Close();
    FListener = TFtpSocket(::socket(local.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!FListener.IsOpen()) RaiseOSError("socket", errno);
    if (int buffer = ReceiveBufferToAsk()) SetReceiveBuffer(FListener, buffer);
    TSocketAddress address = local;
    address.SetPort(0);
    if (::bind(FListener.Fd(), address.Raw(), address.Length()) != 0 ||
        ::listen(FListener.Fd(), 4) != 0) {
        RaiseOSError("Cannot listen for the data connection", errno);
    }
    return LocalAddressOf(FListener.Fd()).Port();
}

bool TFtpDataConnection::TryAccept(const TSocketAddress& peer) {
    while (true) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        TFtpSocket incoming(::accept4(FListener.Fd(), reinterpret_cast<sockaddr*>(&from), &length,
                                      SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!incoming.IsOpen()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            RaiseOSError("Cannot accept the data connection", errno);
        }
        // Anyone who can reach the port could otherwise feed us the file.
        if (!TSocketAddress(reinterpret_cast<const sockaddr*>(&from), length).SameHost(peer))
            continue;
        FListener.Close();
        EnableKeepalive(incoming.Fd());
        PrepareForData(incoming);
        FData = std::move(incoming);
        return true;
    }
}

void TFtpDataConnection::StartConnect(const TSocketAddress& server) {
    Close();
    FData = ::StartConnect(server, ReceiveBufferToAsk());
    FServer = server;
    FConnecting = true;
}

bool TFtpDataConnection::TryFinishConnect() {
    if (FConnecting && CheckConnected(FData, FServer)) {
        FConnecting = false;
        PrepareForData(FData);
    }
    return !FConnecting;
}

bool TFtpDataConnection::HasData() const {
    pollfd entry{FData.Fd(), POLLIN, 0};
    return FData.IsOpen() && ::poll(&entry, 1, 0) > 0;
}

TFtpReceived TFtpDataConnection::Receive(TStream& target, const TFtpWorkEvent& work, int64_t limit,
                                         int stallSeconds) {
    TFtpWriteBatch batch(target, kWriteBatchSize, kFtpDataReadSize);
    TFtpReceived received;
    try {
        received = ReadUntilClosed(FData, FTls.get(), batch, work, limit, stallSeconds);
    } catch (...) {
        // What arrived before the failure stays in the target: a resumed retrieval starts at its
        // end.
        batch.FlushQuietly();
        throw;
    }
    batch.Flush();
    if (FTls) FTls->Shutdown();
    FTls.reset();
    FData.Close();
    return received;
}

void TFtpDataConnection::StartTls(TFtpTlsContext& context) {
    // TLS records come in sizes of their own, the handshake's far below a block: a wait for a
    // whole block would wait for ever.
    int lowWater = 1;
    ::setsockopt(FData.Fd(), SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
    FTls = std::make_unique<TFtpTls>(context, FData, true);
}

void TFtpDataConnection::Close() {
    FListener.Close();
    FTls.reset();
    FData.Close();
    FConnecting = false;
}
