/*
 * Runs vsftpd as a child process for tests, one class for plain FTP and one for TLS only. Both
 * constructors take the same path: the port is settled first, a config holding it is written into
 * the object's own temporary folder, the process starts on that config, and the constructor
 * returns only once the port accepts connections. A server that never listens ends in an
 * exception, so a finished object can be used at once.
 */
#include "tests/peers/VsftpdPeer.h"

#include <stdexcept>

#include "tests/support/Bytes.h"

namespace {

// text with its one line from replaced by to.
void ReplaceLine(std::string& text, const std::string& from, const std::string& to) {
    // A missing line throws, so a template that no longer holds the expected setting stops the
    // test here instead of starting the server in the wrong mode. Only the first match is
    // replaced.
    const size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("vsftpd.conf has no line " + from);
    text.replace(at, from.size(), to);
}

}  // namespace

TVsftpdPeer::TVsftpdPeer(const std::string& root, TDataModes modes, const std::string& address,
                         int port)
    : FPort(port != 0 ? port : FreeLoopbackPort()) {
    const std::string config = WritePeerConfig("vsftpd.conf",
                                               {{"ADDRESS", address},
                                                {"PORT", std::to_string(FPort)},
                                                {"ROOT", root},
                                                {"LOG", FConfigs / "vsftpd.log"}},
                                               FConfigs.Path());
    // The template allows active mode only, so both settings must flip together. The file is
    // rewritten before the process starts, because vsftpd reads its config at startup.
    if (modes == TDataModes::PassiveOnly) {
        std::string text = FileBytes(config);
        ReplaceLine(text, "pasv_enable=NO", "pasv_enable=YES");
        ReplaceLine(text, "port_enable=YES", "port_enable=NO");
        WriteFileBytes(config, text);
    }
    FProcess = std::make_unique<PeerProcess>(std::vector<std::string>{"vsftpd", config});
    // On a throw here the destructor of this class doesn't run, but the members already built are
    // destroyed in reverse order: the process first, then the folder with its config and log.
    if (!WaitForListening(address, FPort)) throw std::runtime_error("vsftpd does not listen");
}

std::string TVsftpdPeer::Site(const std::string& name) const {
    return name + "|vsftpd|FTP|127.0.0.1:" + std::to_string(FPort) +
           "|anonymous|getsource@example.org||||||0\r\n";
}

TVsftpdTlsPeer::TVsftpdTlsPeer(const std::string& root, const TPrivateCa& ca, bool implicit,
                               bool passive)
    : FPort(FreeLoopbackPort()) {
    // Exactly one of PASSIVE and ACTIVE is YES: passive = true gives PASSIVE=YES and ACTIVE=NO.
    const std::string config = WritePeerConfig("vsftpd-tls.conf",
                                               {{"ADDRESS", "127.0.0.1"},
                                                {"PORT", std::to_string(FPort)},
                                                {"ROOT", root},
                                                {"LOG", FRun / "vsftpd.log"},
                                                {"CERT", ca.CertFile()},
                                                {"KEY", ca.KeyFile()},
                                                {"IMPLICIT", implicit ? "YES" : "NO"},
                                                {"PASSIVE", passive ? "YES" : "NO"},
                                                {"ACTIVE", passive ? "NO" : "YES"}},
                                               FRun.Path());
    FProcess = std::make_unique<PeerProcess>(std::vector<std::string>{"vsftpd", config});
    if (!WaitForListening("127.0.0.1", FPort)) throw std::runtime_error("vsftpd does not listen");
}

// Takes the children of the server process as the sessions and leaves the server itself running.
// Each session's child is killed before the session, since a child whose parent is dead gets a new
// parent and pkill -P would no longer find it. The closing exit 0 hides the failure status of a
// kill whose process had already gone.
void TVsftpdTlsPeer::KillSessions() const {
    // A session is a process and its own child, which does the transfer.
    RunQuietly("for session in $(pgrep -P " + std::to_string(FProcess->Pid()) +
               "); do pkill -KILL -P $session; kill -KILL $session; done; exit 0");
}
