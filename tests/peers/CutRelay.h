#pragma once
// scripts/soak_relay.py between the program and a real server, for a test: it drops the
// connections after a chosen byte of the download (see the script for its endings), and tells
// at the end how many download bytes it passed on and how many connections the program made.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

class TCutRelay {
  public:
    // What the relay passed on: download bytes, whether it cut, client connections.
    struct TReport {
        int64_t Passed = -1;
        bool Cut = false;
        int Connections = -1;
    };

    // Relays mode ("http" or "ftp") to 127.0.0.1:targetPort, cutting after cutAt download bytes
    // as ending says ("cut", "once", "once-held", ...).
    TCutRelay(const std::string& mode, int targetPort, int64_t cutAt, const std::string& ending);
    ~TCutRelay();
    TCutRelay(const TCutRelay&) = delete;
    TCutRelay& operator=(const TCutRelay&) = delete;

    int Port() const { return FPort; }
    // Lets the connections a once-held relay holds back go on.
    void Release() const;
    // Ends the relay and returns what it passed on.
    TReport Stop();

  private:
    pid_t FPid = -1;
    int FPort = 0;
    FILE* FOutput = nullptr;
};
