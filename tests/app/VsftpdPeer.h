#pragma once
// vsftpd for the tests of the whole program, serving a folder on a free loopback port.
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/app/RunFixtures.h"
#include "tests/app/TempDir.h"
#include "tests/protocols/test_http_peers.h"

// vsftpd serving folder on a free loopback port until the object goes; passiveOnly turns its
// active mode off and its passive mode on.
class TVsftpdPeer {
  public:
    TVsftpdPeer(const std::string& folder, bool passiveOnly) : port_(FreeLoopbackPort()) {
        std::string config = WritePeerConfig("vsftpd.conf",
                                             {{"ADDRESS", "127.0.0.1"},
                                              {"PORT", std::to_string(port_)},
                                              {"ROOT", folder},
                                              {"LOG", configs_ / "vsftpd.log"}},
                                             configs_.Path());
        if (passiveOnly) {
            std::string text = FileBytes(config);
            text.replace(text.find("pasv_enable=NO"), 14, "pasv_enable=YES");
            text.replace(text.find("port_enable=YES"), 15, "port_enable=NO");
            std::ofstream(config) << text;
        }
        process_ = std::make_unique<PeerProcess>(std::vector<std::string>{"vsftpd", config});
        if (!WaitForListening("127.0.0.1", port_))
            throw std::runtime_error("vsftpd does not listen");
    }
    int Port() const { return port_; }
    // The site list line of an anonymous site named name on this server.
    std::string Site(const std::string& name) const {
        return name + "|vsftpd|FTP|127.0.0.1:" + std::to_string(port_) +
               "|anonymous|getsource@example.org||||||0\r\n";
    }

  private:
    TTempDir configs_;
    int port_;
    std::unique_ptr<PeerProcess> process_;
};
