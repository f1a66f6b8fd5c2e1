// Fetches one file with the program's own protocol objects, for the transfer benchmark.
// usage: transfer_bench ftp|http HOST:PORT FILE LOCALPATH
// FILE is relative to the server's root (the product directory is empty); FTP logs in anonymously.
#include <iostream>
#include <memory>
#include <string>

#include "ProtocolFTP.h"
#include "ProtocolHTTP.h"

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
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: transfer_bench ftp|http HOST:PORT FILE LOCALPATH\n";
        return 2;
    }
    std::string kind = argv[1];
    SilentHost host;
    TOurSite site;
    site.Host = argv[2];
    site.User = "anonymous";
    site.Password = "bench@example.org";
    std::unique_ptr<TDM_Protocol> protocol;
    if (kind == "ftp") {
        site.SiteType = stFTP;
        protocol = std::make_unique<TDMP_FTP>(host);
    } else {
        site.SiteType = stHTTP;
        protocol = std::make_unique<TDMP_HTTP>(host);
    }
    try {
        protocol->Connect(site);
        protocol->DownloadFile(argv[3], argv[4]);
        protocol->Disconnect();
    } catch (const std::exception& e) {
        std::cerr << "transfer_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
