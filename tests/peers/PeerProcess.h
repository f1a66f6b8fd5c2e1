#pragma once
// Runs a real server program (vsftpd, nginx, tinyproxy, ftp-proxy) for a test and stops it at
// the end. A missing program or a server that never listens fails the test loudly.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// A free TCP port on 127.0.0.1 at the time of the call.
int FreeLoopbackPort();

// Waits up to timeoutMs for something to accept connections on address:port.
bool WaitForListening(const std::string& address, int port, int timeoutMs = 10000);

// A config template of tests/peers/ with each @KEY@ replaced, written into folder.
std::string WritePeerConfig(const std::string& name,
                            const std::map<std::string, std::string>& values,
                            const std::string& folder);

class PeerProcess {
  public:
    // Starts argv[0] (looked up on PATH and in /usr/sbin) with the arguments; throws on failure.
    explicit PeerProcess(std::vector<std::string> argv);
    ~PeerProcess();  // SIGTERM, then SIGKILL after a grace period
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    pid_t Pid() const { return FPid; }

  private:
    pid_t FPid = -1;
};
