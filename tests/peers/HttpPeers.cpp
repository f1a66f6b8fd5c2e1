/*
 * Each peer draws a loopback port, fills a config template, starts its server and returns from its
 * constructor only when the server accepts connections, so a test can connect at once. The server
 * lives as long as the PeerProcess the peer owns. The certificate files for the TLS peers come
 * from a run of openssl commands in a temporary folder.
 */
#include "tests/peers/HttpPeers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Starts argv and waits until it accepts connections on address:port; a peer that never does
// fails.
static std::unique_ptr<PeerProcess> StartListening(std::vector<std::string> argv, int port,
                                                   const std::string& address = "127.0.0.1") {
    auto process = std::make_unique<PeerProcess>(std::move(argv));
    // On a throw the local process is destroyed, which ends the peer before the caller sees the
    // error.
    if (!WaitForListening(address, port))
        throw std::runtime_error("peer never listened on port " + std::to_string(port));
    return process;
}

TNginxPeer::TNginxPeer(const std::string& root) : FPort(FreeLoopbackPort()) {
    std::string config = WritePeerConfig(
        "nginx-http.conf", {{"PORT", std::to_string(FPort)}, {"ROOT", root}, {"RUN", FRun.Path()}},
        FRun.Path());
    FProcess = StartListening({"nginx", "-p", FRun.Path(), "-c", config}, FPort);
}

TTinyproxyPeer::TTinyproxyPeer(const std::string& user, const std::string& password)
    : FPort(FreeLoopbackPort()) {
    std::string config = WritePeerConfig("tinyproxy-basic.conf",
                                         {{"PORT", std::to_string(FPort)},
                                          {"RUN", FRun.Path()},
                                          {"USER", user},
                                          {"PASSWORD", password}},
                                         FRun.Path());
    // With -d tinyproxy stays in the foreground, so the pid PeerProcess holds remains that of the
    // server.
    FProcess = StartListening({"tinyproxy", "-d", "-c", config}, FPort);
}

void RunQuietly(const std::string& command) {
    // The redirection is appended to the text, so in a list such as "a; b" it would cover only b.
    // Any status but 0 raises, including a command the shell cannot find.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// The three paths are built from FFiles, which has to stay declared before them in the class.
TPrivateCa::TPrivateCa(const std::string& name, const std::string& subjectAltName)
    : FCaFile(FFiles.Path() + "/ca.pem"),
      FCertFile(FFiles.Path() + "/server.pem"),
      FKeyFile(FFiles.Path() + "/server.key") {
    // Quoted for the shell, so a folder with spaces stays one word; a suffix such as /ca.pem joins
    // on directly. The stream below opens the path itself and takes it unquoted.
    const std::string dir = "'" + FFiles.Path() + "'";
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(FFiles.Path() + "/server.ext")
        << "subjectAltName=" << subjectAltName << "\nbasicConstraints=CA:FALSE\n";
    // Order matters from here: the self-signed authority comes first, then the server's key and
    // request, then the signing that needs both.
    RunQuietly("openssl req -x509 " + key + " -days 2 -subj '/CN=" + name + "' -keyout " + dir +
               "/ca.key -out " + dir + "/ca.pem");
    RunQuietly("openssl req " + key + " -subj /CN=127.0.0.1 -keyout " + dir + "/server.key -out " +
               dir + "/server.csr");
    // openssl x509 does not take extensions over from a request by default, so the alternative
    // names come in through server.ext.
    RunQuietly("openssl x509 -req -days 2 -in " + dir + "/server.csr -CA " + dir +
               "/ca.pem -CAkey " + dir + "/ca.key -CAcreateserial -extfile " + dir +
               "/server.ext -out " + dir + "/server.pem");
}

// The fields of an nginx config that serves root plainly on port and over TLS on tlsPort.
static std::map<std::string, std::string> TlsPeerValues(const std::string& root,
                                                        const TPrivateCa& ca, int tlsPort, int port,
                                                        const std::string& run) {
    return {{"TLS_PORT", std::to_string(tlsPort)},
            {"PORT", std::to_string(port)},
            {"ROOT", root},
            {"CERT", ca.CertFile()},
            {"KEY", ca.KeyFile()},
            {"RUN", run}};
}

// FreeLoopbackPort gives its port back before returning, so two calls can yield the same number;
// the second is drawn again until they differ.
TNginxTlsPeer::TNginxTlsPeer(const std::string& root, const TPrivateCa& ca)
    : FTlsPort(FreeLoopbackPort()), FPort(FreeLoopbackPort()) {
    while (FPort == FTlsPort) FPort = FreeLoopbackPort();
    std::string config = WritePeerConfig(
        "nginx-https.conf", TlsPeerValues(root, ca, FTlsPort, FPort, FRun.Path()), FRun.Path());
    FProcess = StartListening({"nginx", "-p", FRun.Path(), "-c", config}, FTlsPort);
    // One nginx opens both ports, so each is waited for. FProcess is already set here, so a throw
    // still ends the server.
    if (!WaitForListening("127.0.0.1", FPort))
        throw std::runtime_error("nginx never listened on port " + std::to_string(FPort));
}

TNginxIPv6Peer::TNginxIPv6Peer(const std::string& root, const TPrivateCa& ca)
    : FTlsPort(FreeLoopbackPort()), FPort(FreeLoopbackPort()) {
    while (FPort == FTlsPort) FPort = FreeLoopbackPort();
    std::string config = WritePeerConfig(
        "nginx-ipv6.conf", TlsPeerValues(root, ca, FTlsPort, FPort, FRun.Path()), FRun.Path());
    FProcess = StartListening({"nginx", "-p", FRun.Path(), "-c", config}, FTlsPort, "::1");
    if (!WaitForListening("::1", FPort))
        throw std::runtime_error("nginx never listened on [::1]:" + std::to_string(FPort));
}
