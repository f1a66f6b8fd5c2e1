#pragma once
// Samba's smbd run by a test on 127.0.0.1:445, the standard port that the program uses, with
// its own smb.conf (tests/peers/smb.conf) and every folder it writes in a temporary folder.
// Only one server can hold that port: a lock file held for the server's life makes the Samba
// tests of every build on the machine run one after another. A missing smbd, a port held by
// another server (a system smbd) and a user who may not bind the port (binding it needs root)
// fail loudly.
#include <sys/types.h>

#include <memory>
#include <string>

#include "tests/peers/PeerProcess.h"
#include "tests/support/TempFolder.h"

class TSambaPeer {
  public:
    // The one user of \\127.0.0.1\share (a system account every Debian machine has).
    static constexpr const char* kUser = "nobody";
    static constexpr const char* kPassword = "Reader-Pass-42";

    TSambaPeer();
    ~TSambaPeer();
    TSambaPeer(const TSambaPeer&) = delete;
    TSambaPeer& operator=(const TSambaPeer&) = delete;

    // The folder served as \\127.0.0.1\share, and as \\127.0.0.1\public to guests too.
    std::string ShareFolder() const { return FDir + "/share"; }
    std::string PublicFolder() const { return FDir + "/public"; }
    // Lets the server's users read everything below folder (a share's folder), as they must to
    // be served it.
    static void MakeReadable(const std::string& folder);

    // Stops the server and its children, as a server that stops answering, and returns once
    // every one of them has stopped; Resume lets them go on.
    void Pause();
    void Resume();

  private:
    // The lock of port 445, held while it lives.
    struct TPortLock {
        TPortLock();
        ~TPortLock();
        int Fd;
    };
    TPortLock FLock;
    TTempFolder FFolder;  // the server's files
    std::string FDir = FFolder.Path();
    std::unique_ptr<PeerProcess> FSmbd;
};
