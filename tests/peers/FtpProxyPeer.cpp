#include "tests/peers/FtpProxyPeer.h"

#include <stdexcept>

TFtpProxyPeer::TFtpProxyPeer() : port_(FreeLoopbackPort()) {
    logs_.OpenToEveryone();
    const std::string config = WritePeerConfig("ftp-proxy.conf",
                                               {{"ADDRESS", "127.0.0.1"},
                                                {"PORT", std::to_string(port_)},
                                                {"LOG", logs_ / "ftp-proxy.log"}},
                                               configs_.Path());
    process_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"ftp-proxy", "-d", "-n", "-f", config});
    if (!WaitForListening("127.0.0.1", port_))
        throw std::runtime_error("ftp-proxy does not listen");
}
