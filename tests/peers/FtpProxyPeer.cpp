/*
 * Writes a proxy config with a fresh loopback port, starts the proxy on it and returns once it
 * accepts connections.
 */
#include "tests/peers/FtpProxyPeer.h"

#include <stdexcept>

TFtpProxyPeer::TFtpProxyPeer() : FPort(FreeLoopbackPort()) {
    // Has to come before the start, since the proxy opens its log there under another user.
    FLogs.OpenToEveryone();
    const std::string config = WritePeerConfig("ftp-proxy.conf",
                                               {{"ADDRESS", "127.0.0.1"},
                                                {"PORT", std::to_string(FPort)},
                                                {"LOG", FLogs / "ftp-proxy.log"}},
                                               FConfigs.Path());
    FProcess = std::make_unique<PeerProcess>(
        std::vector<std::string>{"ftp-proxy", "-d", "-n", "-f", config});
    if (!WaitForListening("127.0.0.1", FPort))
        throw std::runtime_error("ftp-proxy does not listen");
}
