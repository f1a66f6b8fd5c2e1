/*
 * Keeps an IPv4 or IPv6 address in one sockaddr_storage and reads it through the layout its family
 * names. The family therefore decides the results of Length, Port, HostText and SameHost, and must
 * be set before SetPort. A default or failed address has family 0 and falls to the IPv4 branch
 * wherever only IPv6 is tested for.
 */
#include "protocols/SocketAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace {
const sockaddr_in& AsIPv4(const sockaddr_storage& storage) {
    return reinterpret_cast<const sockaddr_in&>(storage);
}

const sockaddr_in6& AsIPv6(const sockaddr_storage& storage) {
    return reinterpret_cast<const sockaddr_in6&>(storage);
}

// The address of the socket fd as getter (getsockname or getpeername) tells it.
template <class Getter>
TSocketAddress AddressOf(int fd, Getter getter) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // A failed call, for example getpeername on an unconnected socket, gives an empty address
    // instead of an error.
    if (getter(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
    return TSocketAddress(reinterpret_cast<const sockaddr*>(&storage), length);
}
}  // namespace

TSocketAddress::TSocketAddress(const sockaddr* raw, socklen_t length) {
    // Anything else leaves the storage zeroed, and the length check keeps the copy within it.
    if ((raw->sa_family == AF_INET || raw->sa_family == AF_INET6) && length <= sizeof FStorage)
        std::memcpy(&FStorage, raw, length);
}

std::optional<TSocketAddress> TSocketAddress::FromNumeric(const std::string& text, uint16_t port) {
    TSocketAddress address;
    auto& v4 = reinterpret_cast<sockaddr_in&>(address.FStorage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address.FStorage);
    if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
    } else if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
    } else {
        return std::nullopt;
    }
    // Comes after the family is set, because SetPort picks the port field by it.
    address.SetPort(port);
    return address;
}

socklen_t TSocketAddress::Length() const {
    return IsIPv6() ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

uint16_t TSocketAddress::Port() const {
    return ntohs(IsIPv6() ? AsIPv6(FStorage).sin6_port : AsIPv4(FStorage).sin_port);
}

void TSocketAddress::SetPort(uint16_t port) {
    if (IsIPv6())
        reinterpret_cast<sockaddr_in6&>(FStorage).sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in&>(FStorage).sin_port = htons(port);
}

uint32_t TSocketAddress::IPv4() const {
    return Family() == AF_INET ? ntohl(AsIPv4(FStorage).sin_addr.s_addr) : 0;
}

std::string TSocketAddress::HostText() const {
    // Zeroed so that the text is empty when inet_ntop refuses the family, as it does for an empty
    // address.
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = IsIPv6() ? static_cast<const void*>(&AsIPv6(FStorage).sin6_addr)
                               : static_cast<const void*>(&AsIPv4(FStorage).sin_addr);
    ::inet_ntop(Family(), raw, text, sizeof text);
    return text;
}

std::string TSocketAddress::Text() const {
    // Brackets keep the port's colon apart from those of an IPv6 address.
    std::string host = IsIPv6() ? "[" + HostText() + "]" : HostText();
    return host + ":" + std::to_string(Port());
}

bool TSocketAddress::SameHost(const TSocketAddress& other) const {
    // An IPv4 address and its IPv4-mapped IPv6 form differ in family and so count as different
    // hosts.
    if (Family() != other.Family()) return false;
    if (IsIPv6())
        return std::memcmp(&AsIPv6(FStorage).sin6_addr, &AsIPv6(other.FStorage).sin6_addr,
                           sizeof(in6_addr)) == 0;
    return AsIPv4(FStorage).sin_addr.s_addr == AsIPv4(other.FStorage).sin_addr.s_addr;
}

TSocketAddress LocalAddressOf(int fd) {
    return AddressOf(fd, ::getsockname);
}

TSocketAddress PeerAddressOf(int fd) {
    return AddressOf(fd, ::getpeername);
}
