// TDMP_FTP against real servers on loopback: vsftpd directly, and through ftp-proxy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/Pump.h"
#include "protocols/ftp/ProtocolFTP.h"
#include "tests/peers/FtpProxyPeer.h"
#include "tests/peers/VsftpdPeer.h"
#include "tests/protocols/test_ftp_support.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"
#include "tests/support/TempFolder.h"

namespace {
// Retrieves one archive from a running server into a temporary folder and checks both the bytes
// that arrive and what the client reported on the way. Server fixture and client must agree on the
// port, so each test passes the same one to the server and to the site record. FakeProtocolHost
// collects progress in Events and the conversation in DebugLines; the assertions read these after
// the transfer, failed and cancelled ones included.
const char* const kFileName = kFtpFileName;

// The data connections a vsftpd takes.
using DataModes = TVsftpdPeer::TDataModes;

// vsftpd serving the file Source_3.lzh of fileSize bytes under DovazuVizu/Source/Source3 of an
// anonymous root.
class Vsftpd {
  public:
    Vsftpd(const std::string& address, int port, int64_t fileSize,
           DataModes modes = DataModes::ActiveOnly)
        : FServer(FRoot.Path(), modes, address, port) {
        // The file is written after FServer is constructed, which is early enough because clients
        // connect only once this constructor has returned.
        File = WriteServedFile(fileSize);
    }
    std::string File;

  private:
    // Small files get varied bytes; large ones are sparse, so that making them costs nothing.
    std::string WriteServedFile(int64_t size) const {
        FRoot.OpenToReaders();
        const std::string folder = FRoot / "DovazuVizu/Source/Source3";
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/Source_3.lzh";
        if (size > (1 << 20)) {
            // truncate resizes only an existing file, so an empty one is created first; the
            // extended part then reads as zeros.
            std::ofstream(file).close();
            ::truncate(file.c_str(), size);
        } else {
            WriteFileBytes(file, PatternBytes(size));
        }
        ::chmod(file.c_str(), 0644);
        return file;
    }

    // Must stay declared before FServer: the server is constructed with this folder's path, and
    // reverse destruction ends the server before the folder goes.
    TTempFolder FRoot;
    TVsftpdPeer FServer;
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
        // Only lines starting with the four-character mark "<<- " count, and the mark is cut off
        // so that a reply split over two reads joins up again.
        if (line.rfind("<<- ", 0) == 0) text += line.substr(4);
    }
    return text;
}

}  // namespace

TEST(FtpWithVsftpd, LogsInTellsTheSizeAndRetrievesInActiveMode) {
    int port = FreeLoopbackPort();
    Vsftpd server("127.0.0.1", port, 300000);
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TTempFolder local;

    ftp.Connect(AnonymousSite("127.0.0.1", port));
    EXPECT_EQ(ftp.GetFileSize(kFileName), 300000);
    ftp.DownloadFile(kFileName, local / "Source_3.lzh");
    ftp.Disconnect();

    EXPECT_EQ(FileBytes(local / "Source_3.lzh"), FileBytes(server.File));
    EXPECT_EQ(host.Events.front(), "begin 300000");
    EXPECT_EQ(host.Events.back(), "end");
    // Only the address part of PORT is fixed; the two numbers after it encode a port that differs
    // from run to run.
    EXPECT_TRUE(host.LoggedWithPrefix("->> PORT 127,0,0,1,"));
    // The line end before 226 and the blank after it pin the code to the start of a reply's last
    // line, so digits inside other text cannot match.
    EXPECT_NE(Received(host.DebugLines).find("\r\n226 "), std::string::npos);
    EXPECT_TRUE(host.LoggedWithPrefix("STATUS: Transfer complete"));
}

TEST(FtpWithVsftpd, PassiveOnlyServerServesPassiveModeWhileTheActiveDefaultFails) {
    int port = FreeLoopbackPort();
    Vsftpd server("127.0.0.1", port, 300000, DataModes::PassiveOnly);
    TTempFolder local;

    FakeProtocolHost passiveHost;
    TDMP_FTP passive(passiveHost, true);
    passive.Connect(AnonymousSite("127.0.0.1", port));
    passive.DownloadFile(kFileName, local / "passive.lzh");
    passive.Disconnect();
    EXPECT_EQ(FileBytes(local / "passive.lzh"), FileBytes(server.File));
    EXPECT_TRUE(passiveHost.LoggedWithPrefix("->> EPSV\r\n"));
    EXPECT_FALSE(passiveHost.LoggedWithPrefix("->> PORT"));
    EXPECT_EQ(passiveHost.Events.front(), "begin 300000");

    FakeProtocolHost activeHost;
    TDMP_FTP active(activeHost);
    active.Connect(AnonymousSite("127.0.0.1", port));
    // Connect stays outside ErrorOf because login works in either mode; the refusal comes only
    // when the download asks for a data connection.
    EXPECT_EQ(ErrorOf([&] { active.DownloadFile(kFileName, local / "active.lzh"); }),
              "Permission denied.");  // vsftpd's refusal of PORT
    EXPECT_TRUE(activeHost.LoggedWithPrefix("->> PORT 127,0,0,1,"));
}

TEST(FtpWithVsftpd, CancelDuringALargeRetrievalEndsItQuietly) {
    constexpr int64_t kSize = 1LL << 30;
    int port = FreeLoopbackPort();
    Vsftpd server("127.0.0.1", port, kSize);
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TTempFolder local;
    ftp.Connect(AnonymousSite("127.0.0.1", port));

    bool aborted = false;
    TPumpHook previous = SetPumpHook([&] {
        // The flag limits Abort to one call, and waiting for more than 100 events puts the cancel
        // in the middle of the transfer.
        if (!aborted && ftp.TransferActive && host.Events.size() > 100) {
            aborted = true;
            ftp.Abort();
        }
    });
    // A cancelled download may return or throw either of these two exceptions; a different one
    // escapes and fails the test.
    try {
        ftp.DownloadFile(kFileName, local / "big.lzh");
    } catch (const EIdClosedSocket&) {
    } catch (const EIdNotConnected&) {
    }
    // The hook captures this test's locals by reference, so it must be gone before they are.
    SetPumpHook(previous);

    EXPECT_TRUE(aborted);
    EXPECT_FALSE(ftp.TransferActive);
    EXPECT_EQ(host.Events.back(), "end");
    struct stat info {};
    ASSERT_EQ(::stat((local / "big.lzh").c_str(), &info), 0);
    EXPECT_LT(info.st_size, kSize);
    EXPECT_TRUE(host.LoggedWithPrefix("->> ABOR"));
    EXPECT_NO_THROW(ftp.Disconnect());
    // A second call checks that disconnecting an already closed client is harmless.
    EXPECT_NO_THROW(ftp.Disconnect());
}

TEST(FtpWithFtpProxy, LogsInThroughTheProxyWithUserAtHost) {
    // The proxy takes "USER user@host" and connects to port 21 of that host.
    Vsftpd server("127.0.0.21", 21, 50000);
    TFtpProxyPeer proxy;

    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TOurSite site = AnonymousSite("127.0.0.21", 21);
    site.Host = "127.0.0.21";
    site.ProxyFtpType = 1;
    site.ProxyServer = "127.0.0.1";
    site.ProxyPort = proxy.Port();
    TTempFolder local;

    ftp.Connect(site);
    ftp.DownloadFile(kFileName, local / "Source_3.lzh");
    ftp.Disconnect();

    EXPECT_EQ(FileBytes(local / "Source_3.lzh"), FileBytes(server.File));
    // The closing dot matters: the client must name the proxy's address here, not the server's
    // 127.0.0.21.
    EXPECT_TRUE(host.LoggedWithPrefix("STATUS: Connecting to 127.0.0.1."));
    EXPECT_TRUE(host.LoggedWithPrefix("->> USER anonymous@127.0.0.21\r\n"));
}
