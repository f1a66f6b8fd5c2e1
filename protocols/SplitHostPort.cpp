#include <optional>

#include "platform/Integers.h"
#include "protocols/ProtocolBase.h"

void SplitHostPort(const std::string& hostPort, int defaultPort, std::string& host, int& port) {
    host = hostPort;
    port = defaultPort;
    size_t colon = hostPort.find(':');
    if (colon == std::string::npos) return;
    host = hostPort.substr(0, colon);
    std::string portText = hostPort.substr(colon + 1);
    const std::optional<int32_t> number = ReadInt32(portText, TIntegerForms::DecimalOrHex);
    if (!number) throw Exception("'" + portText + "' is not a valid integer value");
    port = *number;
}
