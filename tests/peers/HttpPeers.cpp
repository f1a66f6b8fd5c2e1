#include "tests/peers/HttpPeers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Starts argv and waits until it accepts connections on port; a peer that never does fails.
static std::unique_ptr<PeerProcess> StartListening(std::vector<std::string> argv, int port) {
    auto process = std::make_unique<PeerProcess>(std::move(argv));
    if (!WaitForListening("127.0.0.1", port))
        throw std::runtime_error("peer never listened on port " + std::to_string(port));
    return process;
}

TNginxPeer::TNginxPeer(const std::string& root) : port_(FreeLoopbackPort()) {
    std::string config = WritePeerConfig(
        "nginx-http.conf", {{"PORT", std::to_string(port_)}, {"ROOT", root}, {"RUN", run_.Path()}},
        run_.Path());
    process_ = StartListening({"nginx", "-p", run_.Path(), "-c", config}, port_);
}

TTinyproxyPeer::TTinyproxyPeer(const std::string& user, const std::string& password)
    : port_(FreeLoopbackPort()) {
    std::string config = WritePeerConfig("tinyproxy-basic.conf",
                                         {{"PORT", std::to_string(port_)},
                                          {"RUN", run_.Path()},
                                          {"USER", user},
                                          {"PASSWORD", password}},
                                         run_.Path());
    process_ = StartListening({"tinyproxy", "-d", "-c", config}, port_);
}

void RunQuietly(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

TPrivateCa::TPrivateCa(const std::string& name, const std::string& subjectAltName)
    : caFile_(files_.Path() + "/ca.pem"),
      certFile_(files_.Path() + "/server.pem"),
      keyFile_(files_.Path() + "/server.key") {
    const std::string dir = "'" + files_.Path() + "'";
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(files_.Path() + "/server.ext")
        << "subjectAltName=" << subjectAltName << "\nbasicConstraints=CA:FALSE\n";
    RunQuietly("openssl req -x509 " + key + " -days 2 -subj '/CN=" + name + "' -keyout " + dir +
               "/ca.key -out " + dir + "/ca.pem");
    RunQuietly("openssl req " + key + " -subj /CN=127.0.0.1 -keyout " + dir + "/server.key -out " +
               dir + "/server.csr");
    RunQuietly("openssl x509 -req -days 2 -in " + dir + "/server.csr -CA " + dir +
               "/ca.pem -CAkey " + dir + "/ca.key -CAcreateserial -extfile " + dir +
               "/server.ext -out " + dir + "/server.pem");
}

TNginxTlsPeer::TNginxTlsPeer(const std::string& root, const TPrivateCa& ca)
    : tlsPort_(FreeLoopbackPort()), port_(FreeLoopbackPort()) {
    while (port_ == tlsPort_) port_ = FreeLoopbackPort();
    std::string config = WritePeerConfig("nginx-https.conf",
                                         {{"TLS_PORT", std::to_string(tlsPort_)},
                                          {"PORT", std::to_string(port_)},
                                          {"ROOT", root},
                                          {"CERT", ca.CertFile()},
                                          {"KEY", ca.KeyFile()},
                                          {"RUN", run_.Path()}},
                                         run_.Path());
    process_ = StartListening({"nginx", "-p", run_.Path(), "-c", config}, tlsPort_);
    if (!WaitForListening("127.0.0.1", port_))
        throw std::runtime_error("nginx never listened on port " + std::to_string(port_));
}
