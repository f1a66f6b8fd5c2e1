// FTP over TLS against a real vsftpd that forces TLS on every login and data connection and
// requires data connections to resume the control connection's session, its certificate from a
// private authority made by the test: explicit and implicit TLS in active and passive mode, a
// resumed retrieval, the refusals of what cannot be verified (before any login is sent), and a
// scripted server for what the client says when the server refuses TLS.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

#include "protocols/ftp/ProtocolFTP.h"
#include "tests/peers/HttpPeers.h"
#include "tests/peers/ScriptedFtpServer.h"
#include "tests/peers/VsftpdPeer.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"
#include "tests/support/PumpAndQuery.h"

namespace {

constexpr int64_t kFileSize = 300000;

class FtpOverTls : public ::testing::Test {
  protected:
    FtpOverTls() {
        WriteFileBytes(FRoot.Path() + "/DovazuVizu/file.bin", PatternBytes(kFileSize));
        RunQuietly("chmod -R go+rX '" + FRoot.Path() + "'");
    }

    // An FTP site on Host host, anonymous, through no proxy.
    static TOurSite Site(const std::string& host) {
        TOurSite site;
        site.SiteType = stFTP;
        site.Host = host;
        site.User = "anonymous";
        site.Password = "secret@example.org";
        return site;
    }

    bool Sent(const std::string& line) const { return FHost.Logged(line); }
    bool SentStarting(const std::string& start) const { return FHost.LoggedWithPrefix(start); }

    TTempFolder FRoot;
    TTempFolder FLocal;
    TPrivateCa FCa;
    FakeProtocolHost FHost;
};

TEST_F(FtpOverTls, DownloadsByteExactOverEveryKindOfTlsAndDataConnection) {
    const struct {
        const char* Name;
        const char* Scheme;
        bool Implicit;
        bool Passive;
    } cases[] = {{"explicit, active", "ftpes://", false, false},
                 {"explicit, passive", "ftpes://", false, true},
                 {"implicit, active", "ftps://", true, false},
                 {"implicit, passive", "ftps://", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TVsftpdTlsPeer vsftpd(FRoot.Path(), FCa, c.Implicit, c.Passive);
        FHost.DebugLines.clear();
        TDMP_FTP ftp(FHost, c.Passive, 0, FCa.CaFile());
        ftp.Connect(Site(c.Scheme + std::string("127.0.0.1:") + std::to_string(vsftpd.Port())));
        const std::string path = FLocal.Path() + "/" + c.Name;
        ftp.DownloadFile("file.bin", path);
        ftp.Disconnect();
        EXPECT_EQ(FileBytes(path), PatternBytes(kFileSize));
        EXPECT_EQ(Sent("->> AUTH TLS\r\n"), !c.Implicit);
        EXPECT_TRUE(Sent("->> PBSZ 0\r\n") && Sent("->> PROT P\r\n"));
        // The traffic reaches the debug list as the commands' text, never as TLS records.
        EXPECT_TRUE(Sent("->> USER anonymous\r\n"));
    }
}

TEST_F(FtpOverTls, AResumedRetrievalAsksForTheRestOverTls) {
    TVsftpdTlsPeer vsftpd(FRoot.Path(), FCa, false, true);
    TDMP_FTP ftp(FHost, true, 0, FCa.CaFile());
    ftp.Connect(Site("ftpes://127.0.0.1:" + std::to_string(vsftpd.Port())));
    TMemoryStream target;
    TResumePoint point;
    ftp.DownloadResumable("file.bin", target, point);  // learns the file's version
    target.SetSize(1000);
    ftp.DownloadResumable("file.bin", target, point);
    EXPECT_EQ(std::string(target.Bytes().begin(), target.Bytes().end()), PatternBytes(kFileSize));
    EXPECT_TRUE(Sent("->> REST 1000\r\n"));
}

TEST_F(FtpOverTls, ATransferCutOnTheWayGoesOnOverANewConnection) {
    constexpr int64_t kLargeSize = 32 << 20;
    WriteFileBytes(FRoot.Path() + "/DovazuVizu/large.bin", PatternBytes(kLargeSize));
    RunQuietly("chmod -R go+rX '" + FRoot.Path() + "'");
    TVsftpdTlsPeer vsftpd(FRoot.Path(), FCa, false, false);
    const TOurSite site = Site("ftpes://127.0.0.1:" + std::to_string(vsftpd.Port()));
    TMemoryStream target;
    TResumePoint point;
    bool cut = false;
    FHost.OnUpdate = [&](int64_t done) {
        if (!cut && done > (1 << 20)) vsftpd.KillSessions(), cut = true;
    };
    {
        TDMP_FTP ftp(FHost, false, 0, FCa.CaFile());
        ftp.Connect(site);
        EXPECT_THROW(ftp.DownloadResumable("large.bin", target, point), ETransferBroken);
    }
    ASSERT_TRUE(cut);
    const int64_t held = target.Size();
    ASSERT_GT(held, 0);
    ASSERT_LT(held, kLargeSize);
    TDMP_FTP again(FHost, false, 0, FCa.CaFile());
    again.Connect(site);
    again.DownloadResumable("large.bin", target, point);
    EXPECT_TRUE(Sent("->> REST " + std::to_string(held) + "\r\n"));
    EXPECT_TRUE(std::string(target.Bytes().begin(), target.Bytes().end()) ==
                PatternBytes(kLargeSize));
}

TEST_F(FtpOverTls, CertificatesThatCannotBeVerifiedEndTheRunBeforeTheLogin) {
    TPrivateCa stranger("another authority");
    TVsftpdTlsPeer vsftpd(FRoot.Path(), FCa, false, false);
    const std::string port = std::to_string(vsftpd.Port());
    const std::string unknownIssuer =
        "The certificate of 127.0.0.1 cannot be trusted: it was issued by an authority that is "
        "not trusted here. (SSL certificate problem: unable to get local issuer certificate)";
    const struct {
        const char* Name;
        std::string Host;
        std::string CaFile;
        std::string Message;
    } cases[] = {
        {"system's certificates only", "ftpes://127.0.0.1:" + port, "", unknownIssuer},
        {"another authority", "ftpes://127.0.0.1:" + port, stranger.CaFile(), unknownIssuer},
        {"name not in the certificate", "ftpes://localhost:" + port, FCa.CaFile(),
         "The certificate of localhost cannot be trusted: it was issued for another host name. "
         "(SSL certificate problem: hostname mismatch)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FHost.DebugLines.clear();
        TDMP_FTP ftp(FHost, false, 0, c.CaFile);
        EXPECT_EQ(ErrorOf([&] { ftp.Connect(Site(c.Host)); }), c.Message);
        EXPECT_FALSE(SentStarting("->> USER"));
        EXPECT_FALSE(SentStarting("->> PASS"));
    }
}

TEST(FtpOverTlsRefusals, ATlsSiteIsNotReachedThroughAnFtpProxy) {
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TOurSite site;
    site.Host = "ftpes://127.0.0.1:1";
    site.ProxyFtpType = 1;
    site.ProxyServer = "127.0.0.1";
    site.ProxyPort = 1;
    EXPECT_EQ(ErrorOf([&] { ftp.Connect(site); }),
              "An FTP site over TLS cannot be reached through an FTP proxy: the login would pass "
              "the proxy unprotected.");
    EXPECT_TRUE(host.DebugLines.empty());
}

// Connects an ftpes:// site to a scripted server that replies authReply to AUTH TLS: the
// connection fails with message, and the server hears no command after AUTH TLS (no login).
void ExpectNoLoginAfterAuthReply(const std::string& authReply, const std::string& message) {
    ScriptedFtpServer server;
    server.Replies["AUTH"] = authReply;
    server.Start();
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TOurSite site;
    site.Host = "ftpes://127.0.0.1:" + std::to_string(server.Port());
    site.User = "user";
    site.Password = "secret";
    EXPECT_EQ(ErrorOf([&] { ftp.Connect(site); }), message);
    EXPECT_EQ(server.Commands(), std::vector<std::string>{"AUTH TLS"});
}

TEST(FtpOverTlsRefusals, AServerThatRefusesTlsGetsNoLogin) {
    ExpectNoLoginAfterAuthReply("502 Command not implemented.", "Command not implemented.");
}

// Replies that come in clear behind the agreement to TLS would pass for protected ones: a login
// "accepted" by an attacker on the way must not skip the handshake's checks.
TEST(FtpOverTlsRefusals, ClearTextBehindTheAgreementToTlsIsRefused) {
    ExpectNoLoginAfterAuthReply("234 Proceed.\r\n230 Logged in.",
                                "The FTP server sent more in clear text after agreeing to TLS.");
}

// A server that agrees to TLS and then never answers the handshake: the user's cancel ends the
// wait within a pump slice or two.
TEST(FtpOverTlsRefusals, ACancelEndsAHandshakeTheServerNeverAnswers) {
    // Takes one connection and holds it without a word until the test ends.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const auto start = std::chrono::steady_clock::now();
    const auto cancelAt = start + std::chrono::milliseconds(300);
    TPumpAndQuery cancel([] {}, [&] { return std::chrono::steady_clock::now() >= cancelAt; });
    FakeProtocolHost host;
    TDMP_FTP ftp(host);
    TOurSite site;
    site.Host = "ftps://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    EXPECT_THROW(ftp.Connect(site), EIdClosedSocket);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelAt, std::chrono::milliseconds(500));
    ::close(listener);
}

}  // namespace
