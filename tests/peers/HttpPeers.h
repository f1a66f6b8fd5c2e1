#pragma once
// Real HTTP peers for the tests: nginx serving a folder and tinyproxy asking for basic
// credentials, each on a free loopback port with a config written from tests/peers/.
#include <map>
#include <memory>
#include <string>

#include "tests/peers/PeerProcess.h"
#include "tests/support/TempFolder.h"

// nginx serving root on 127.0.0.1 until the object goes.
class TNginxPeer {
  public:
    explicit TNginxPeer(const std::string& root);
    int Port() const { return FPort; }

  private:
    TTempFolder FRun;
    int FPort;
    std::unique_ptr<PeerProcess> FProcess;
};

// Runs command through the shell with its output dropped; raises when it fails.
void RunQuietly(const std::string& command);

// A certificate authority of the test's own, made with openssl, and a server certificate it
// signed for the names of subjectAltName (by default the address 127.0.0.1 and no host name).
class TPrivateCa {
  public:
    explicit TPrivateCa(const std::string& name = "getsource test authority",
                        const std::string& subjectAltName = "IP:127.0.0.1");
    const std::string& CaFile() const { return FCaFile; }  // the authority's certificate, PEM
    const std::string& CertFile() const { return FCertFile; }
    const std::string& KeyFile() const { return FKeyFile; }
    const std::string& Folder() const { return FFiles.Path(); }

  private:
    TTempFolder FFiles;
    std::string FCaFile;
    std::string FCertFile;
    std::string FKeyFile;
};

// nginx serving root over TLS with the server certificate of ca, and redirecting plain HTTP
// requests to the same path over TLS, both on 127.0.0.1, until the object goes.
class TNginxTlsPeer {
  public:
    TNginxTlsPeer(const std::string& root, const TPrivateCa& ca);
    int TlsPort() const { return FTlsPort; }
    int Port() const { return FPort; }  // plain HTTP, redirecting

  private:
    TTempFolder FRun;
    int FTlsPort;
    int FPort;
    std::unique_ptr<PeerProcess> FProcess;
};

// nginx serving root on [::1], plain on Port and over TLS with the server certificate of ca on
// TlsPort, until the object goes.
class TNginxIPv6Peer {
  public:
    TNginxIPv6Peer(const std::string& root, const TPrivateCa& ca);
    int TlsPort() const { return FTlsPort; }
    int Port() const { return FPort; }

  private:
    TTempFolder FRun;
    int FTlsPort;
    int FPort;
    std::unique_ptr<PeerProcess> FProcess;
};

// tinyproxy on 127.0.0.1 that lets through only requests with the given basic credentials.
class TTinyproxyPeer {
  public:
    TTinyproxyPeer(const std::string& user, const std::string& password);
    int Port() const { return FPort; }

  private:
    TTempFolder FRun;
    int FPort;
    std::unique_ptr<PeerProcess> FProcess;
};
