// TDMP_FTP against real servers on loopback: vsftpd directly, and through ftp-proxy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "tests/protocols/FakeProtocolHost.h"
#include "tests/support/PeerProcess.h"
#include "protocols/ftp/ProtocolFTP.h"
#include "platform/Pump.h"
#include "tests/protocols/test_ftp_support.h"

namespace {
const char* const kFileName = kFtpFileName;

// Writes the peer config template name from tests/peers with its @KEY@ fields filled in.
std::string WriteConfig(const std::string& name, const std::map<std::string, std::string>& fields,
                        const TempFolder& folder) {
    std::string text = ReadFile(std::string(FTP_PEERS_DIR) + "/" + name);
    if (text.empty()) throw std::runtime_error("missing peer config " + name);
    for (const auto& [key, value] : fields) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            text.replace(at, key.size(), value);
        }
    }
    std::string path = folder.File(name);
    std::ofstream(path) << text;
    return path;
}

// The data connections a vsftpd takes.
enum class DataModes { ActiveOnly, PassiveOnly };

// vsftpd serving the file Source_3.lzh under DovazuVizu/Source/Source3 of an anonymous root.
class Vsftpd {
  public:
    Vsftpd(const std::string& address, int port, int64_t fileSize,
           DataModes modes = DataModes::ActiveOnly)
        : address_(address), port_(port) {
        std::string folder = root_.File("DovazuVizu/Source/Source3");
        std::system(("mkdir -p '" + folder + "'").c_str());
        File = folder + "/Source_3.lzh";
        WriteFileOfSize(fileSize);
        std::map<std::string, std::string> fields = {{"@ADDRESS@", address},
                                                     {"@PORT@", std::to_string(port)},
                                                     {"@ROOT@", root_.File("")},
                                                     {"@LOG@", configs_.File("vsftpd.log")}};
        if (modes == DataModes::PassiveOnly) {
            fields["pasv_enable=NO"] = "pasv_enable=YES";
            fields["port_enable=YES"] = "port_enable=NO";
        }
        std::string config = WriteConfig("vsftpd.conf", fields, configs_);
        process_ = std::make_unique<PeerProcess>(std::vector<std::string>{"vsftpd", config});
        if (!WaitForListening(address, port)) throw std::runtime_error("vsftpd does not listen");
    }
    std::string File;

  private:
    // Small files get varied bytes; large ones are sparse, so that making them costs nothing.
    void WriteFileOfSize(int64_t size) {
        if (size > (1 << 20)) {
            std::ofstream(File).close();
            ::truncate(File.c_str(), size);
        } else {
            std::ofstream(File, std::ios::binary) << Pattern(size);
        }
        ::chmod(File.c_str(), 0644);
    }

    std::string address_;
    int port_;
    TempFolder root_;
    TempFolder configs_;
    std::unique_ptr<PeerProcess> process_;
};

// An anonymous site on address:port.
TOurSite AnonymousSite(const std::string& address, int port) {
    TOurSite site;
    site.Host = address + ":" + std::to_string(port);
    site.User = "anonymous";
    site.Password = "getsource@example.org";
    site.Directory = "";
    return site;
}

// Everything read from the control connection; replies may share a read or span several.
std::string Received(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (line.rfind("<<- ", 0) == 0) text += line.substr(4);
    }
    return text;
}

// True when one of lines starts with prefix.
bool Contains(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}
}  // namespace

TEST(FtpWithVsftpd, LogsInTellsTheSizeAndRetrievesInActiveMode) {
    int port = FreeLoopbackPort();
    Vsftpd server("127.0.0.1", port, 300000);
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TempFolder local;

    ftp.Connect(AnonymousSite("127.0.0.1", port));
    EXPECT_EQ(ftp.GetFileSize(kFileName), 300000);
    ftp.DownloadFile(kFileName, local.File("Source_3.lzh"));
    ftp.Disconnect();

    EXPECT_EQ(ReadFile(local.File("Source_3.lzh")), ReadFile(server.File));
    EXPECT_EQ(host.Events.front(), "begin 300000");
    EXPECT_EQ(host.Events.back(), "end");
    EXPECT_TRUE(Contains(host.DebugLines, "->> PORT 127,0,0,1,"));
    EXPECT_NE(Received(host.DebugLines).find("\r\n226 "), std::string::npos);
    EXPECT_TRUE(Contains(host.DebugLines, "STATUS: Transfer complete"));
}

TEST(FtpWithVsftpd, PassiveOnlyServerServesPassiveModeWhileTheActiveDefaultFails) {
    int port = FreeLoopbackPort();
    Vsftpd server("127.0.0.1", port, 300000, DataModes::PassiveOnly);
    TempFolder local;

    FakeProtocolHost passiveHost;
    TDMP_FTP passive(passiveHost, true);
    passive.Connect(AnonymousSite("127.0.0.1", port));
    passive.DownloadFile(kFileName, local.File("passive.lzh"));
    passive.Disconnect();
    EXPECT_EQ(ReadFile(local.File("passive.lzh")), ReadFile(server.File));
    EXPECT_TRUE(Contains(passiveHost.DebugLines, "->> EPSV\r\n"));
    EXPECT_FALSE(Contains(passiveHost.DebugLines, "->> PORT"));
    EXPECT_EQ(passiveHost.Events.front(), "begin 300000");

    FakeProtocolHost activeHost;
    TDMP_FTP active(activeHost);
    active.Connect(AnonymousSite("127.0.0.1", port));
    try {
        active.DownloadFile(kFileName, local.File("active.lzh"));
        FAIL() << "active mode passed";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Permission denied.");  // vsftpd's refusal of PORT
    }
    EXPECT_TRUE(Contains(activeHost.DebugLines, "->> PORT 127,0,0,1,"));
}

TEST(FtpWithVsftpd, CancelDuringALargeRetrievalEndsItQuietly) {
    constexpr int64_t kSize = 1LL << 30;
    int port = FreeLoopbackPort();
    Vsftpd server("127.0.0.1", port, kSize);
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TempFolder local;
    ftp.Connect(AnonymousSite("127.0.0.1", port));

    bool aborted = false;
    TPumpHook previous = SetPumpHook([&] {
        if (!aborted && ftp.TransferActive && host.Events.size() > 100) {
            aborted = true;
            ftp.Abort();
        }
    });
    try {
        ftp.DownloadFile(kFileName, local.File("big.lzh"));
    } catch (const EIdClosedSocket&) {
    } catch (const EIdNotConnected&) {
    }
    SetPumpHook(previous);

    EXPECT_TRUE(aborted);
    EXPECT_FALSE(ftp.TransferActive);
    EXPECT_EQ(host.Events.back(), "end");
    struct stat info {};
    ASSERT_EQ(::stat(local.File("big.lzh").c_str(), &info), 0);
    EXPECT_LT(info.st_size, kSize);
    EXPECT_TRUE(Contains(host.DebugLines, "->> ABOR"));
    EXPECT_NO_THROW(ftp.Disconnect());
    EXPECT_NO_THROW(ftp.Disconnect());
}

TEST(FtpWithFtpProxy, LogsInThroughTheProxyWithUserAtHost) {
    // The proxy takes "USER user@host" and connects to port 21 of that host.
    Vsftpd server("127.0.0.21", 21, 50000);
    TempFolder logs;  // the proxy opens its log after becoming the user nobody
    logs.OpenToEveryone();
    TempFolder configs;
    int proxyPort = FreeLoopbackPort();
    std::string config = WriteConfig("ftp-proxy.conf",
                                     {{"@ADDRESS@", "127.0.0.1"},
                                      {"@PORT@", std::to_string(proxyPort)},
                                      {"@LOG@", logs.File("ftp-proxy.log")}},
                                     configs);
    PeerProcess proxy({"ftp-proxy", "-d", "-n", "-f", config});
    ASSERT_TRUE(WaitForListening("127.0.0.1", proxyPort)) << "ftp-proxy does not listen";

    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TOurSite site = AnonymousSite("127.0.0.21", 21);
    site.Host = "127.0.0.21";
    site.ProxyFtpType = 1;
    site.ProxyServer = "127.0.0.1";
    site.ProxyPort = proxyPort;
    TempFolder local;

    ftp.Connect(site);
    ftp.DownloadFile(kFileName, local.File("Source_3.lzh"));
    ftp.Disconnect();

    EXPECT_EQ(ReadFile(local.File("Source_3.lzh")), ReadFile(server.File));
    EXPECT_TRUE(Contains(host.DebugLines, "STATUS: Connecting to 127.0.0.1."));
    EXPECT_TRUE(Contains(host.DebugLines, "->> USER anonymous@127.0.0.21\r\n"));
}
