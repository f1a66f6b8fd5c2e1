#pragma once
// Opens a TCP connection within the connection limit, resolving the host name on a short-lived
// worker thread while the window's thread keeps pumping events.
#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <string>

#include "protocols/ftp/FtpSocket.h"

// How long a connection attempt may take, name resolution included.
constexpr std::chrono::seconds kFtpConnectLimit{120};

using TFtpStatusEvent = std::function<void(const std::string&)>;

// Connects to host (a name or an IPv4 address) on port, reporting "Resolving hostname %s.",
// "Connecting to %s." and "Connected." through status; raises "Connect timed out." past limit,
// and EIdClosedSocket when the user cancels first.
TFtpSocket OpenTcpConnection(const std::string& host, int port, const TFtpStatusEvent& status,
                             std::chrono::milliseconds limit = kFtpConnectLimit);

// Starts a non-blocking connection to address; CheckConnected tells its outcome.
TFtpSocket StartConnect(const sockaddr_in& address);

// Whether the connection StartConnect began to address has been made, without waiting; raises
// "Cannot connect to a.b.c.d:port: <reason>" when it has failed.
bool CheckConnected(const TFtpSocket& socket, const sockaddr_in& address);
