/*
 * Opens a TCP connection to a host: the name is resolved on a worker thread, the addresses are put
 * in alternating family order, and connection attempts are raced until one succeeds.
 * OpenTcpConnection runs these stages under a single TFtpWait, so they share one time limit. Both
 * stages wait in slices and pump events in between, which lets a cancel take effect. StartConnect
 * and CheckConnected are the two non-blocking halves of an attempt; TRacingAttempts holds back
 * their EConnectFailed until no address is left to try.
 */
#include "protocols/ftp/FtpConnect.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>
#include <thread>

#include "platform/Exception.h"
#include "platform/Pump.h"
#include "protocols/ProtocolBase.h"
#include "protocols/TcpKeepalive.h"

namespace {
// The outcome of a name lookup: the addresses found, or the resolver's error text.
struct TLookup {
    std::vector<TSocketAddress> Addresses;
    std::string Error;
};

// Looks host up for both families; runs on the worker thread and touches nothing but its
// arguments.
TLookup LookUp(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    TLookup lookup;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        lookup.Error = ::gai_strerror(rc);
        return lookup;
    }
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        TSocketAddress address(entry->ai_addr, entry->ai_addrlen);
        if (address.Family() == AF_UNSPEC) continue;
        address.SetPort(port);
        lookup.Addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    // An empty address list thus comes with an error text in every case, and Resolve need only
    // test the list.
    if (lookup.Addresses.empty()) lookup.Error = "No address of a known family";
    return lookup;
}

// Resolves host on a worker thread, pumping events until it answers, the user cancels or the
// wait's deadline passes; a worker left behind finishes on its own.
std::vector<TSocketAddress> Resolve(const std::string& host, uint16_t port, const TFtpWait& wait) {
    std::promise<TLookup> promise;
    std::future<TLookup> answer = promise.get_future();
    // The thread owns copies of host and port and the promise itself, since it may outlive this
    // call when the loop below raises. A future taken from a promise does not block when
    // destroyed, unlike one from std::async, so leaving early is not held up by a slow lookup.
    std::thread([host, port, promise = std::move(promise)]() mutable {
        promise.set_value(LookUp(host, port));
    }).detach();
    while (answer.wait_for(std::chrono::milliseconds(wait.SliceMs())) !=
           std::future_status::ready) {
        PumpEvents();
        wait.EndIfCancelled();
    }
    TLookup lookup = answer.get();
    if (lookup.Addresses.empty())
        throw EConnectFailed("Cannot resolve host name " + host + ": " + lookup.Error);
    return lookup.Addresses;
}

// One connection under way.
struct TAttempt {
    TFtpSocket Socket;
    TSocketAddress Address;
};

// The connection attempts of one connect, started one after another with a head start each.
class TRacingAttempts {
  public:
    TRacingAttempts(const std::vector<TSocketAddress>& addresses, const TFtpStatusEvent& status)
        : FAddresses(addresses), FStatus(status) {}

    // The first connection made; raises the last failure when every address failed.
    TFtpSocket Run(const TFtpWait& wait) {
        while (true) {
            // The first address starts at once, and so does the next one whenever no attempt is
            // left running; otherwise the head start has to pass first.
            if (FNext < FAddresses.size() && (FAttempts.empty() || TFtpClock::now() >= FNextStart))
                StartNext();
            if (std::optional<TFtpSocket> made = TakeConnected()) return std::move(*made);
            if (FAttempts.empty() && FNext == FAddresses.size()) throw EConnectFailed(FLastError);
            // When the last running attempt has just failed but addresses remain, there is nothing
            // to poll, and the loop goes straight on to start the next.
            if (!FAttempts.empty()) Wait(wait);
        }
    }

  private:
    void StartNext() {
        // FNext moves on before the attempt is made, so an address that fails at once is not tried
        // again.
        const TSocketAddress& address = FAddresses[FNext++];
        FNextStart = TFtpClock::now() + kConnectHeadStart;
        FStatus("Connecting to " + address.HostText() + ".");
        try {
            FAttempts.push_back({StartConnect(address), address});
        } catch (const EConnectFailed& error) {
            FLastError = error.Message();
        }
    }

    // The socket of an attempt that has connected; a failed attempt is dropped, and the next
    // address then need not wait for its head start.
    std::optional<TFtpSocket> TakeConnected() {
        for (auto it = FAttempts.begin(); it != FAttempts.end();) {
            try {
                // The entry left behind has given up its socket; Run returns at once, so it is not
                // polled again.
                if (CheckConnected(it->Socket, it->Address)) return std::move(it->Socket);
                ++it;
            } catch (const EConnectFailed& error) {
                FLastError = error.Message();
                it = FAttempts.erase(it);
                FNextStart = TFtpClock::now();
            }
        }
        return std::nullopt;
    }

    // Waits one slice at most, and no longer than until the next attempt is due.
    void Wait(const TFtpWait& wait) {
        std::vector<pollfd> entries;
        for (const TAttempt& attempt : FAttempts)
            entries.push_back({attempt.Socket.Fd(), POLLOUT, 0});
        int slice = wait.SliceMs();
        if (FNext < FAddresses.size()) {
            auto due = std::chrono::duration_cast<std::chrono::milliseconds>(FNextStart -
                                                                             TFtpClock::now());
            // The cast drops fractions, so 120.6 ms left count as 120, and the added 1 keeps poll
            // from waking just short of the start and spinning. An attempt already overdue by 5 ms
            // gives -4, which is raised to 0; a negative timeout would make poll wait without end.
            slice = static_cast<int>(std::clamp<int64_t>(due.count() + 1, 0, slice));
        }
        // A signal merely ends this slice early; Run's loop looks at everything again.
        if (::poll(entries.data(), entries.size(), slice) < 0 && errno != EINTR)
            RaiseOSError("poll", errno);
        if (PumpIfDue()) wait.EndIfCancelled();
    }

    // Held by reference: the list and the event must outlive this object.
    const std::vector<TSocketAddress>& FAddresses;
    const TFtpStatusEvent& FStatus;
    std::vector<TAttempt> FAttempts;
    size_t FNext = 0;
    TFtpClock::time_point FNextStart{};
    std::string FLastError;
};
}  // namespace

std::vector<TSocketAddress> InterleavedByFamily(const std::vector<TSocketAddress>& addresses) {
    if (addresses.empty()) return {};
    const int first = addresses.front().Family();
    std::vector<TSocketAddress> same, other, order;
    for (const TSocketAddress& a : addresses) (a.Family() == first ? same : other).push_back(a);
    // With a, b, c of the first address's family and x of the other, the order is a, x, b, c. The
    // resolver's first choice stays in front, and a family that cannot be reached delays the other
    // by one attempt rather than by its whole list.
    for (size_t i = 0; i < std::max(same.size(), other.size()); ++i) {
        if (i < same.size()) order.push_back(same[i]);
        if (i < other.size()) order.push_back(other[i]);
    }
    return order;
}

TFtpSocket StartConnect(const TSocketAddress& address, int receiveBuffer) {
    TFtpSocket socket(::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) RaiseOSError("socket", errno);
    // The result is ignored on purpose: a refused setting does not stop the connection.
    EnableKeepalive(socket.Fd());
    // This has to come before connect, because TCP settles its window scaling in the opening
    // handshake; 0 keeps the system's default.
    if (receiveBuffer != 0) SetReceiveBuffer(socket, receiveBuffer);
    // On a non-blocking socket EINPROGRESS is the usual answer, so success here means only that
    // the attempt is under way; CheckConnected tells how it ended.
    if (::connect(socket.Fd(), address.Raw(), address.Length()) != 0 && errno != EINPROGRESS)
        throw EConnectFailed(OSErrorText("Cannot connect to " + address.Text(), errno));
    return socket;
}

bool CheckConnected(const TFtpSocket& socket, const TSocketAddress& address) {
    pollfd entry{socket.Fd(), POLLOUT, 0};
    if (::poll(&entry, 1, 0) == 0) return false;
    // A failed connect makes the socket writable too, so only SO_ERROR tells the two apart.
    // Reading it clears it, so the failure must be acted on now.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) throw EConnectFailed(OSErrorText("Cannot connect to " + address.Text(), error));
    return true;
}

TFtpSocket OpenTcpConnection(const std::string& host, int port, const TFtpStatusEvent& status,
                             std::chrono::milliseconds limit) {
    // The deadline is fixed before the lookup: with a limit of 30 s, a lookup of 10 s leaves 20 s
    // for connecting.
    TFtpWait wait = TFtpWait::UntilConnected(TFtpClock::now() + limit);
    if (port < 0 || port > 65535) throw Exception("Invalid port " + std::to_string(port) + ".");
    const auto port16 = static_cast<uint16_t>(port);
    std::vector<TSocketAddress> addresses;
    // A numeric address needs no lookup, and so no worker thread.
    if (std::optional<TSocketAddress> numeric = TSocketAddress::FromNumeric(host, port16)) {
        addresses.push_back(*numeric);
    } else {
        status("Resolving hostname " + host + ".");
        addresses = InterleavedByFamily(Resolve(host, port16, wait));
    }
    TFtpSocket socket = TRacingAttempts(addresses, status).Run(wait);
    status("Connected.");
    return socket;
}
