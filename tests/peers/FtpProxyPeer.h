#pragma once
// ftp-proxy on 127.0.0.1, with a config written from tests/peers/ftp-proxy.conf, until the
// object goes. It takes "USER user@host" and connects to port 21 of that host.
#include <memory>
#include <string>

#include "tests/peers/PeerProcess.h"
#include "tests/support/TempFolder.h"

class TFtpProxyPeer {
  public:
    TFtpProxyPeer();
    int Port() const { return FPort; }

  private:
    TTempFolder FConfigs;
    TTempFolder FLogs;  // the proxy opens its log after becoming the user nobody
    int FPort;
    std::unique_ptr<PeerProcess> FProcess;
};
