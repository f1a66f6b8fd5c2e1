// Fetches one file with the program's own protocol objects, for the transfer benchmarks.
// usage: transfer_bench ftp|ftp-passive|http HOST:PORT FILE LOCALPATH
//        transfer_bench smb SERVER\SHARE FILE LOCALPATH
// FILE is relative to the server's root or the share (the product directory is empty); FTP logs
// in as the environment's FTP_USER with FTP_PASSWORD, anonymously without them, ftp-passive in
// passive mode; an HTTP HOST written https://... is reached over TLS, trusting the PEM file named
// by the environment's CA_FILE too; SMB logs on as the
// environment's SMB_USER with SMB_PASSWORD (a LOCAL site with no share mounted).
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "protocols/ProtocolFactory.h"

namespace {
// A host that ignores progress and traffic: the benchmark measures the transfer alone.
class SilentHost : public IProtocolHost {
  public:
    std::string ProductDirectory(const std::string&) override { return ""; }
    std::unique_ptr<TNewFile> CreateLocalFile(const std::string& localPath,
                                              bool failIfExists) override {
        return TNewFile::CreateAt(localPath, failIfExists);
    }
    void ProgressBegin(int64_t) override {}
    void ProgressUpdate(int64_t) override {}
    void ProgressEnd() override {}
    void AddDebugLines(const std::string&, const std::string&) override {}
};

// The environment's value of name, or "".
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Where no share is mounted, so that a LOCAL site is read over SMB.
const char* const kNoShareRoot = "/nonexistent";
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: transfer_bench ftp|ftp-passive|http|smb HOST:PORT|SERVER\\SHARE FILE "
                     "LOCALPATH\n";
        return 2;
    }
    std::string kind = argv[1];
    SilentHost host;
    TOurSite site;
    site.Host = argv[2];
    site.User = "anonymous";
    site.Password = "bench@example.org";
    TProtocolOptions options;
    options.ShareRoot = kNoShareRoot;
    options.FtpPassive = kind == "ftp-passive";
    options.CaFile = Environment("CA_FILE");
    site.SiteType = kind.starts_with("ftp") ? stFTP : kind == "smb" ? stLOCAL : stHTTP;
    if (kind.starts_with("ftp") && !Environment("FTP_USER").empty()) {
        site.User = Environment("FTP_USER");
        site.Password = Environment("FTP_PASSWORD");
    } else if (kind == "smb") {
        site.User = Environment("SMB_USER");
        site.Password = Environment("SMB_PASSWORD");
    }
    try {
        std::unique_ptr<TDM_Protocol> protocol = CreateProtocol(site.SiteType, host, options);
        protocol->Connect(site);
        protocol->DownloadFile(argv[3], argv[4]);
        protocol->Disconnect();
    } catch (const std::exception& e) {
        std::cerr << "transfer_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
