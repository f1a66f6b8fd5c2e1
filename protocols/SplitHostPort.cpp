#include <cerrno>
#include <cstdlib>

#include "protocols/ProtocolBase.h"

// Shared by the host-port split and the FTP size reply; the rules are in ProtocolBase.h.
bool TryStrToInt(const std::string& text, int& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) return false;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                       : -1;
        if (digit < 0) return false;
        magnitude = magnitude * base + digit;
        if (magnitude > 0x80000000LL) return false;
    }
    long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > 0x7FFFFFFFLL) return false;
    value = static_cast<int>(signedValue);
    return true;
}

namespace {
[[noreturn]] void RaiseNotAnInteger(const std::string& text) {
    throw Exception("'" + text + "' is not a valid integer value");
}

// Takes the port text after a host, raising the conversion error when it is not an integer.
void TakePort(const std::string& portText, int& port) {
    if (!TryStrToInt(portText, port)) RaiseNotAnInteger(portText);
}
}  // namespace

void SplitHostPort(const std::string& hostPort, int defaultPort, std::string& host, int& port) {
    host = hostPort;
    port = defaultPort;
    // An IPv6 address holds colons of its own: written in brackets, a port may follow it.
    size_t close = hostPort.find(']');
    if (hostPort.starts_with('[') && close != std::string::npos) {
        host = hostPort.substr(1, close - 1);
        if (close + 1 == hostPort.size()) return;
        // Anything but a colon after the bracket is no port: it fails as the port text.
        if (hostPort[close + 1] != ':') RaiseNotAnInteger(hostPort.substr(close + 1));
        return TakePort(hostPort.substr(close + 2), port);
    }
    size_t colon = hostPort.find(':');
    if (colon == std::string::npos) return;
    host = hostPort.substr(0, colon);
    TakePort(hostPort.substr(colon + 1), port);
}
