#include "protocols/ftp/FtpConnect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <future>
#include <thread>

#include "platform/Exception.h"
#include "protocols/ProtocolBase.h"
#include "platform/Pump.h"

namespace {
// The outcome of a name lookup: an IPv4 address or the resolver's error text.
struct TLookup {
    bool Found = false;
    in_addr Address{};
    std::string Error;
};

// Looks host up; runs on the worker thread and touches nothing but its arguments.
TLookup LookUp(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    TLookup lookup;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        lookup.Error = ::gai_strerror(rc);
        return lookup;
    }
    lookup.Found = true;
    lookup.Address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return lookup;
}

// Resolves host on a worker thread, pumping events until it answers, the user cancels or the
// wait's deadline passes; a worker left behind finishes on its own.
in_addr Resolve(const std::string& host, const TFtpWait& wait) {
    std::promise<TLookup> promise;
    std::future<TLookup> answer = promise.get_future();
    std::thread([host, promise = std::move(promise)]() mutable {
        promise.set_value(LookUp(host));
    }).detach();
    while (answer.wait_for(std::chrono::milliseconds(wait.SliceMs())) !=
           std::future_status::ready) {
        PumpEvents();
        wait.EndIfCancelled();
    }
    TLookup lookup = answer.get();
    if (!lookup.Found)
        throw EConnectFailed("Cannot resolve host name " + host + ": " + lookup.Error);
    return lookup.Address;
}

// Starts a non-blocking connect to address:port and waits for its outcome.
TFtpSocket ConnectTo(const sockaddr_in& address, const TFtpWait& wait) {
    TFtpSocket socket = StartConnect(address);
    WaitForSocket(socket, POLLOUT, wait);
    CheckConnected(socket, address);
    return socket;
}

// "a.b.c.d:port" of address.
std::string AddressName(const sockaddr_in& address) {
    return std::string(::inet_ntoa(address.sin_addr)) + ":" +
           std::to_string(ntohs(address.sin_port));
}
}  // namespace

TFtpSocket StartConnect(const sockaddr_in& address) {
    TFtpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) RaiseOSError("socket", errno);
    const auto* peer = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(socket.Fd(), peer, sizeof address) != 0 && errno != EINPROGRESS)
        throw EConnectFailed(OSErrorText("Cannot connect to " + AddressName(address), errno));
    return socket;
}

bool CheckConnected(const TFtpSocket& socket, const sockaddr_in& address) {
    pollfd entry{socket.Fd(), POLLOUT, 0};
    if (::poll(&entry, 1, 0) == 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0)
        throw EConnectFailed(OSErrorText("Cannot connect to " + AddressName(address), error));
    return true;
}

TFtpSocket OpenTcpConnection(const std::string& host, int port, const TFtpStatusEvent& status,
                             std::chrono::milliseconds limit) {
    TFtpWait wait = TFtpWait::UntilConnected(TFtpClock::now() + limit);
    if (port < 0 || port > 65535) throw Exception("Invalid port " + std::to_string(port) + ".");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        status("Resolving hostname " + host + ".");
        address.sin_addr = Resolve(host, wait);
    }
    status("Connecting to " + std::string(::inet_ntoa(address.sin_addr)) + ".");
    TFtpSocket socket = ConnectTo(address, wait);
    status("Connected.");
    return socket;
}
