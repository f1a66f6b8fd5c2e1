// FTP over TLS against the scripted server speaking TLS: the exact commands of a download over
// explicit and implicit TLS, the replies to the data protection commands that end the connect,
// data connections left in clear, clear text behind the agreement to TLS, a server that gives
// up on a transfer, a flood of session tickets, a partial wildcard and an unreadable CaFile.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>

#include "protocols/ftp/FtpTls.h"
#include "protocols/ftp/ProtocolFTP.h"
#include "tests/peers/HttpPeers.h"
#include "tests/peers/ScriptedFtpServer.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"
#include "tests/support/PumpAndQuery.h"
#include "tests/support/TempFolder.h"

namespace {

using TlsMode = ScriptedFtpServer::TlsMode;
const std::string kFileData = "the archive's bytes, over TLS";
// What a handshake says of bytes in clear where it expects TLS records.
const std::string kNoTlsRecord =
    "The TLS connection to 127.0.0.1 failed: error:0A00010B:SSL routines::wrong version number";

// A socket connected to 127.0.0.1:port, blocking.
TFtpSocket ConnectedTo(int port) {
    TFtpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the scripted server");
    return socket;
}

// The scheme of a site reached with mode.
std::string SchemeOf(TlsMode mode) {
    return mode == TlsMode::Explicit ? "ftpes://" : "ftps://";
}

class FtpTlsConversation : public ::testing::Test {
  protected:
    // Readies server to speak TLS mode with the authority's certificate and serve kFileData.
    void Serve(TlsMode mode) {
        server.UseTls(mode, ca);
        server.FileData = kFileData;
        server.Start();
        FMode = mode;
    }

    TOurSite Site() const {
        TOurSite site;
        site.Host = SchemeOf(FMode) + "127.0.0.1:" + std::to_string(server.Port());
        site.User = "anna";
        site.Password = "abc";
        return site;
    }

    // The error of a connect and a passive download to LocalFile, "" when both pass.
    std::string Download() {
        TDMP_FTP ftp(host, true, 0, ca.CaFile());
        return ErrorOf([&] {
            ftp.Connect(Site());
            ftp.DownloadFile("file.bin", LocalFile());
            ftp.Disconnect();
        });
    }

    std::string LocalFile() const { return temp.Path() + "/file.bin"; }
    // What the download wrote, "" when it left no file.
    std::string LocalFileBytes() const {
        return std::filesystem::exists(LocalFile()) ? FileBytes(LocalFile()) : "";
    }

    TPrivateCa ca;
    ScriptedFtpServer server;
    FakeProtocolHost host;
    TTempFolder temp;
    TlsMode FMode = TlsMode::Explicit;
};

}  // namespace

// The file's bytes come over TLS on the data connection too; the login, the data protection
// and the transfer go in this order, with nothing in clear but AUTH TLS (explicit) or nothing
// at all (implicit).
TEST_F(FtpTlsConversation, ADownloadSaysExactlyThisOverEachKindOfTls) {
    const std::vector<std::string> login = {
        "USER anna", "PASS abc", "PBSZ 0", "PROT P", "TYPE I", "SYST", "SIZE DovazuVizu/file.bin"};
    const struct {
        const char* Name;
        TlsMode Mode;
        bool Passive;
        std::vector<std::string> Before;  // before the login
        std::string DataCommand;
    } cases[] = {
        {"explicit, passive", TlsMode::Explicit, true, {"AUTH TLS"}, "EPSV"},
        {"explicit, active", TlsMode::Explicit, false, {"AUTH TLS"}, "PORT 127,0,0,1,p1,p2"},
        {"implicit, passive", TlsMode::Implicit, true, {}, "EPSV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedFtpServer server;
        server.UseTls(c.Mode, ca);
        server.FileData = kFileData;
        server.Start();
        TDMP_FTP ftp(host, c.Passive, 0, ca.CaFile());
        TOurSite site = Site();
        site.Host = SchemeOf(c.Mode) + "127.0.0.1:" + std::to_string(server.Port());
        ftp.Connect(site);
        ftp.DownloadFile("file.bin", LocalFile());
        ftp.Disconnect();
        ASSERT_TRUE(server.WaitForCommand("QUIT"));
        std::vector<std::string> expected = c.Before;
        expected.insert(expected.end(), login.begin(), login.end());
        expected.insert(expected.end(), {c.DataCommand, "RETR DovazuVizu/file.bin", "QUIT"});
        EXPECT_EQ(WithoutPortNumbers(server.Commands()), expected);
        EXPECT_EQ(FileBytes(LocalFile()), kFileData);
    }
}

// A server that will not protect the data connections as asked: the connect ends there, before
// any transfer is asked for.
TEST_F(FtpTlsConversation, RefusedDataProtectionEndsTheConnect) {
    const struct {
        const char* Name;
        const char* Verb;
        const char* Reply;
        std::string Message;
        std::vector<std::string> Commands;
    } cases[] = {
        {"PBSZ refused",
         "PBSZ",
         "500 PBSZ not understood.",
         "PBSZ not understood.",
         {"AUTH TLS", "USER anna", "PASS abc", "PBSZ 0"}},
        {"PROT P refused",
         "PROT",
         "536 Level not supported.",
         "Level not supported.",
         {"AUTH TLS", "USER anna", "PASS abc", "PBSZ 0", "PROT P"}},
        {"PROT answered 202",
         "PROT",
         "202 Not needed.",
         "Not needed.",
         {"AUTH TLS", "USER anna", "PASS abc", "PBSZ 0", "PROT P"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedFtpServer server;
        server.UseTls(TlsMode::Explicit, ca);
        server.Replies[c.Verb] = c.Reply;
        server.Start();
        TDMP_FTP ftp(host, true, 0, ca.CaFile());
        TOurSite site = Site();
        site.Host = "ftpes://127.0.0.1:" + std::to_string(server.Port());
        EXPECT_EQ(ErrorOf([&] { ftp.Connect(site); }), c.Message);
        ftp.Disconnect();
        EXPECT_EQ(server.Commands(), c.Commands);
    }
}

TEST_F(FtpTlsConversation, AFileSentInClearWhereTlsWasRequiredIsNotWritten) {
    server.PlainData = true;
    Serve(TlsMode::Explicit);
    EXPECT_EQ(Download(), kNoTlsRecord);
    EXPECT_EQ(LocalFileBytes(), "");
}

// Replies that come in clear behind the agreement to TLS would pass for protected ones.
TEST_F(FtpTlsConversation, ClearTextInTheSegmentOfTheAgreementIsRefused) {
    server.Replies["AUTH"] = "234 Proceed.\r\n230 Logged in.";
    Serve(TlsMode::Explicit);
    EXPECT_EQ(Download(), "The FTP server sent more in clear text after agreeing to TLS.");
    EXPECT_EQ(server.Commands(), std::vector<std::string>{"AUTH TLS"});
}

// The same a moment later: the handshake reads it and fails, and the login never goes out.
TEST_F(FtpTlsConversation, ClearTextInALaterSegmentFailsTheHandshake) {
    server.ClearReplyAfterAuth = "230 Logged in.";
    Serve(TlsMode::Explicit);
    // A slow client (under valgrind, on a busy machine) may find it already beside the 234.
    const std::string error = Download();
    EXPECT_TRUE(error == kNoTlsRecord ||
                error == "The FTP server sent more in clear text after agreeing to TLS.")
        << error;
    EXPECT_EQ(server.Commands(), std::vector<std::string>{"AUTH TLS"});
    const std::string afterAuth = server.ClearTextAfterAuth();
    if (!afterAuth.empty()) {
        EXPECT_EQ(afterAuth[0], '\x16')
            << "the client's first bytes after 234 are no TLS handshake";
    }
    EXPECT_EQ(afterAuth.find("USER"), std::string::npos);
    EXPECT_EQ(afterAuth.find("abc"), std::string::npos);
}

// The data connection's handshake waits on the control connection too: the server's final
// reply ends the retrieval at once, as over plain FTP.
TEST_F(FtpTlsConversation, AServerThatGivesUpOnTheTransferEndsItWithItsReply) {
    server.Mode = ScriptedFtpServer::DataMode::GivesUp;
    server.FinalReply = "425 Cannot open data connection.";
    Serve(TlsMode::Explicit);
    const auto start = std::chrono::steady_clock::now();
    // A client that waits on regardless is cancelled after five seconds and fails below.
    TPumpAndQuery cancel(
        [] {}, [&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(5); });
    EXPECT_EQ(Download(), "Cannot open data connection.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(LocalFileBytes(), "");
}

// Session tickets are handshake messages that keep a read busy without a byte of data: the
// wait for the greeting still hears the user's cancel.
TEST_F(FtpTlsConversation, AFloodOfSessionTicketsStillHearsTheCancel) {
    server.Greeting = "";
    server.EndlessAfter = "";
    server.EndlessTickets = true;
    Serve(TlsMode::Implicit);
    const auto cancelAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    TPumpAndQuery cancel([] {}, [&] { return std::chrono::steady_clock::now() >= cancelAt; });
    TDMP_FTP ftp(host, true, 0, ca.CaFile());
    EXPECT_EQ(ErrorOf<EIdClosedSocket>([&] { ftp.Connect(Site()); }), "Disconnected.");
    EXPECT_LT(std::chrono::steady_clock::now() - cancelAt, std::chrono::seconds(1));
}

// As for https sites: a wildcard covers a whole label or nothing.
TEST(FtpTlsCertificates, APartialWildcardDoesNotCoverAName) {
    TPrivateCa wildcard("wildcard authority", "DNS:f*.example.com");
    ScriptedFtpServer server;
    server.UseTls(TlsMode::Implicit, wildcard);
    server.Start();
    TFtpSocket socket = ConnectedTo(server.Port());
    TFtpTlsContext context("foo.example.com", wildcard.CaFile());
    TFtpTls tls(context, socket, false);
    EXPECT_EQ(ErrorOf([&] { tls.Handshake(socket, TFtpWait()); }),
              "The certificate of foo.example.com cannot be trusted: it was issued for another "
              "host name. (SSL certificate problem: hostname mismatch)");
}

TEST_F(FtpTlsConversation, AnUnreadableCaFileIsRefusedWithItsName) {
    Serve(TlsMode::Implicit);
    const std::string missing = temp.Path() + "/missing.pem";
    TDMP_FTP ftp(host, true, 0, missing);
    EXPECT_EQ(ErrorOf([&] { ftp.Connect(Site()); }),
              "The CaFile " + missing +
                  " cannot be read: error:80000002:system library::No such file or directory");
    EXPECT_TRUE(server.Commands().empty());
}
