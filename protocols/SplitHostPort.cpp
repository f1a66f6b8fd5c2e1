#include <optional>

#include "platform/Integers.h"
#include "protocols/ProtocolBase.h"

namespace {
[[noreturn]] void RaiseNotAnInteger(const std::string& text) {
    throw Exception("'" + text + "' is not a valid integer value");
}

// Takes the port text after a host, raising the conversion error when it is not an integer.
void TakePort(const std::string& portText, int& port) {
    const std::optional<int32_t> number = ReadInt32(portText, TIntegerForms::DecimalOrHex);
    if (!number) RaiseNotAnInteger(portText);
    port = *number;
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
