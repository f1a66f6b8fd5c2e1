#pragma once
// vsftpd serving a folder to anonymous users on a loopback address, with a config written from
// tests/peers/vsftpd.conf (plain) or vsftpd-tls.conf (TLS only), until the object goes.
#include <memory>
#include <string>

#include "tests/peers/HttpPeers.h"
#include "tests/peers/PeerProcess.h"
#include "tests/support/TempFolder.h"

class TVsftpdPeer {
  public:
    // The data connections the server takes: PORT only (the template's), or EPSV and PASV only.
    enum class TDataModes { ActiveOnly, PassiveOnly };

    // Serves root, which the user ftp must be able to read, on address:port (0: a free port).
    explicit TVsftpdPeer(const std::string& root, TDataModes modes = TDataModes::ActiveOnly,
                         const std::string& address = "127.0.0.1", int port = 0);
    int Port() const { return FPort; }
    // The site list line of an anonymous site named name on this server.
    std::string Site(const std::string& name) const;

  private:
    TTempFolder FConfigs;
    int FPort;
    std::unique_ptr<PeerProcess> FProcess;
};

// vsftpd serving root to anonymous users over TLS only, with the server certificate of ca:
// explicit (AUTH TLS) or implicit TLS, passive or active data connections.
class TVsftpdTlsPeer {
  public:
    TVsftpdTlsPeer(const std::string& root, const TPrivateCa& ca, bool implicit, bool passive);
    int Port() const { return FPort; }
    // Ends every session of the server at once, as a server that dies or a link that breaks.
    void KillSessions() const;

  private:
    TTempFolder FRun;
    int FPort;
    std::unique_ptr<PeerProcess> FProcess;
};
