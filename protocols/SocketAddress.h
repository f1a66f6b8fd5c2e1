#pragma once
// An IPv4 or IPv6 socket address, as the FTP client connects to, listens on and compares them.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

class TSocketAddress {
  public:
    TSocketAddress() = default;
    // The address of length bytes at raw; an unknown family gives an empty address.
    TSocketAddress(const sockaddr* raw, socklen_t length);
    // The numeric address text (IPv4 dotted or IPv6) with port; nothing when it is neither.
    static std::optional<TSocketAddress> FromNumeric(const std::string& text, uint16_t port);

    int Family() const { return FStorage.ss_family; }
    bool IsIPv6() const { return Family() == AF_INET6; }
    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&FStorage); }
    socklen_t Length() const;
    uint16_t Port() const;
    void SetPort(uint16_t port);
    // The IPv4 address in host byte order; 0 for an IPv6 address.
    uint32_t IPv4() const;
    // "127.0.0.1" or "::1".
    std::string HostText() const;
    // "127.0.0.1:21" or "[::1]:21".
    std::string Text() const;
    // Whether other names the same host, whatever its port.
    bool SameHost(const TSocketAddress& other) const;

  private:
    sockaddr_storage FStorage{};
};

// The local or the remote address of the socket fd.
TSocketAddress LocalAddressOf(int fd);
TSocketAddress PeerAddressOf(int fd);
