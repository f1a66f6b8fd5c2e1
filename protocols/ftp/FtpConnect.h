#pragma once
// Opens a TCP connection within the connection limit, resolving the host name on a short-lived
// worker thread while the window's thread keeps pumping events. A name with addresses of both
// families is tried as RFC 8305 describes: the addresses interleaved by family, each attempt
// given a head start before the next one joins it, the first connection made winning.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "protocols/SocketAddress.h"
#include "protocols/ftp/FtpSocket.h"

// How long a connection attempt may take, name resolution included.
constexpr std::chrono::seconds kFtpConnectLimit{120};

// How long one address is tried alone before the next one's attempt starts beside it.
constexpr std::chrono::milliseconds kConnectHeadStart{250};

using TFtpStatusEvent = std::function<void(const std::string&)>;

// Connects to host (a name, or an IPv4 or IPv6 address) on port, reporting "Resolving hostname
// %s." (for a name), "Connecting to %s." (for each address tried) and "Connected." through
// status; raises "Connect timed out." past limit, the last attempt's error when every address
// failed, and EIdClosedSocket when the user cancels first.
TFtpSocket OpenTcpConnection(const std::string& host, int port, const TFtpStatusEvent& status,
                             std::chrono::milliseconds limit = kFtpConnectLimit);

// The addresses in the order they are tried: alternately of each family, starting with the
// family of the first.
std::vector<TSocketAddress> InterleavedByFamily(const std::vector<TSocketAddress>& addresses);

// Starts a non-blocking connection to address, with keepalive; CheckConnected tells its outcome.
// A receiveBuffer other than 0 is asked for before the connection is made, when the window's
// scale and ceiling are fixed.
TFtpSocket StartConnect(const TSocketAddress& address, int receiveBuffer = 0);

// Whether the connection StartConnect began to address has been made, without waiting; raises
// "Cannot connect to <address>:<port>: <reason>" when it has failed.
bool CheckConnected(const TFtpSocket& socket, const TSocketAddress& address);
