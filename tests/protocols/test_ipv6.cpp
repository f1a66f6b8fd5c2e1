// IPv6: hosts written as bracketed literals, names with addresses of both families tried as RFC
// 8305 describes, FTP over an IPv6 control connection with EPRT and EPSV (scripted server and
// vsftpd on ::1), and HTTP and HTTPS against nginx on [::1].
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "protocols/ftp/FtpConnect.h"
#include "protocols/ftp/ProtocolFTP.h"
#include "protocols/http/ProtocolHTTP.h"
#include "tests/peers/HttpPeers.h"
#include "tests/peers/PeerProcess.h"
#include "tests/peers/ScriptedFtpServer.h"
#include "tests/protocols/test_ftp_support.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"
#include "tests/support/StreamText.h"
#include "tests/support/TempFolder.h"

namespace {
// A name that resolves to ::1 and then 127.0.0.1, as a dual-stack host does.
constexpr char kDualStackHost[] = "dual-stack.test";
}  // namespace

// Stands in for the system's name lookup: kDualStackHost gets both loopback addresses.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    using TLookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // The pointer is looked up once and leads to the library's own function, which this definition
    // hides; a plain call by name would come back here.
    static const auto system = reinterpret_cast<TLookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!node || std::strcmp(node, kDualStackHost) != 0)
        return system(node, service, hints, result);
    // Numeric hosts need no name server, and fixing the socket type keeps each lookup to a single
    // entry instead of one per type. The caller's hints are not consulted for this name, so both
    // families come back whatever it asked for.
    addrinfo numeric{};
    numeric.ai_flags = AI_NUMERICHOST;
    numeric.ai_socktype = SOCK_STREAM;
    addrinfo* v6 = nullptr;
    addrinfo* v4 = nullptr;
    if (system("::1", service, &numeric, &v6) != 0) return EAI_FAIL;
    if (system("127.0.0.1", service, &numeric, &v4) != 0) return EAI_FAIL;
    v6->ai_next = v4;
    *result = v6;
    return 0;
}

namespace {

TOurSite FtpSite(const std::string& host, const std::string& user = "anna") {
    TOurSite site;
    site.Host = host;
    site.User = user;
    site.Password = "abc";
    return site;
}

// The commands from SIZE on, the data port of EPRT replaced by "port".
std::vector<std::string> TransferCommands(ScriptedFtpServer& server) {
    // The data port differs from run to run, so it is masked before comparing. The pattern is
    // anchored at both ends and requires family 2 and ::1: an EPRT with another address stays as
    // it is and fails the comparison.
    static const std::regex eprt(R"(^EPRT \|2\|::1\|\d+\|$)");
    std::vector<std::string> commands = server.CommandsFrom("SIZE");
    for (std::string& c : commands) c = std::regex_replace(c, eprt, "EPRT |2|::1|port|");
    return commands;
}

TSocketAddress Address(const std::string& text) {
    // The result is dereferenced unchecked, so the text must be a numeric address. The port plays
    // no part, since only HostText is compared.
    return *TSocketAddress::FromNumeric(text, 21);
}

std::vector<std::string> Texts(const std::vector<TSocketAddress>& addresses) {
    std::vector<std::string> texts;
    for (const TSocketAddress& a : addresses) texts.push_back(a.HostText());
    return texts;
}

// A listener on [::1]:port whose queue is full, so that a connection attempt to it hangs.
class FullIPv6Listener {
  public:
    explicit FullIPv6Listener(int port) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        // A backlog of 0 keeps the queue of waiting connections as short as the system allows, so
        // a few unaccepted ones fill it.
        if (::bind(FListener, raw, sizeof address) != 0 || ::listen(FListener, 0) != 0)
            throw std::runtime_error("cannot listen on [::1]");
        // Connections are added until one is still pending after 200 ms, the sign that the queue
        // is full; eight is the upper limit. The sockets do not block, so connect returns at once
        // and poll does the waiting. They have to stay open, for they hold the places in the
        // queue.
        while (FFillers.size() < 8) {
            FFillers.push_back(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0));
            ::connect(FFillers.back(), raw, sizeof address);
            pollfd entry{FFillers.back(), POLLOUT, 0};
            if (::poll(&entry, 1, 200) == 0) break;
        }
    }
    ~FullIPv6Listener() {
        for (int fd : FFillers) ::close(fd);
        ::close(FListener);
    }

  private:
    int FListener = ::socket(AF_INET6, SOCK_STREAM, 0);
    std::vector<int> FFillers;
};

}  // namespace

TEST(HappyEyeballs, AddressesAlternateByFamilyStartingWithTheFirst) {
    const struct {
        std::vector<std::string> found, tried;
    } cases[] = {
        {{"::1", "::2", "::3", "10.0.0.1"}, {"::1", "10.0.0.1", "::2", "::3"}},
        {{"10.0.0.1", "10.0.0.2", "::1", "::2"}, {"10.0.0.1", "::1", "10.0.0.2", "::2"}},
        {{"10.0.0.1", "10.0.0.2"}, {"10.0.0.1", "10.0.0.2"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<TSocketAddress> found;
        for (const std::string& a : c.found) found.push_back(Address(a));
        EXPECT_EQ(Texts(InterleavedByFamily(found)), c.tried);
    }
}

TEST(HappyEyeballs, ARefusedAddressHandsOverAtOnceAndAHangingOneAfterItsHeadStart) {
    ScriptedFtpServer server;  // on 127.0.0.1 only
    server.Start();
    for (bool hanging : {false, true}) {
        SCOPED_TRACE(hanging ? "::1 hangs" : "::1 refuses");
        std::unique_ptr<FullIPv6Listener> blackHole;
        if (hanging) blackHole = std::make_unique<FullIPv6Listener>(server.Port());
        std::vector<std::string> statuses;
        TFtpSocket socket = OpenTcpConnection(kDualStackHost, server.Port(),
                                              [&](const std::string& s) { statuses.push_back(s); });
        EXPECT_TRUE(socket.IsOpen());
        EXPECT_EQ(PeerAddressOf(socket.Fd()).HostText(), "127.0.0.1");
        // The statuses are the same for both rounds: a refused and a hanging first address differ
        // only in how long the second attempt is held back.
        EXPECT_EQ(statuses, (std::vector<std::string>{"Resolving hostname dual-stack.test.",
                                                      "Connecting to ::1.",
                                                      "Connecting to 127.0.0.1.", "Connected."}));
    }
}

TEST(HappyEyeballs, WhenEveryAddressFailsTheLastErrorIsRaised) {
    const int port = FreeLoopbackPort();
    EXPECT_EQ(ErrorOf([&] { OpenTcpConnection(kDualStackHost, port, [](const std::string&) {}); }),
              "Cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    // An IPv6 literal is put in brackets in the message, so that its colons cannot be confused
    // with the one before the port.
    EXPECT_EQ(ErrorOf([&] { OpenTcpConnection("::1", port, [](const std::string&) {}); }),
              "Cannot connect to [::1]:" + std::to_string(port) + ": Connection refused");
}

TEST(FtpOverIPv6, ActiveModeAnnouncesTheAddressWithEprtAndPassiveUsesEpsvOnly) {
    const std::string kSize = std::string("SIZE DovazuVizu/") + kFtpFileName;
    const std::string kRetr = std::string("RETR DovazuVizu/") + kFtpFileName;
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        ScriptedFtpServer server("::1");
        server.FileData = "HELLOWORLD";
        server.Start();
        FakeProtocolHost host;
        TDMP_FTP ftp(host, passive);
        ftp.Connect(FtpSite("[::1]:" + std::to_string(server.Port())));
        TMemoryStream target;
        ftp.DownloadStream(kFtpFileName, target);
        EXPECT_EQ(StreamText(target), "HELLOWORLD");
        // The two modes differ in one command only, the one that sets up the data connection. The
        // list must match in full, so a PASV or PORT sent beside it would fail the test.
        EXPECT_EQ(
            TransferCommands(server),
            (std::vector<std::string>{kSize, "REST 1", "REST 0",
                                      passive ? "EPSV" : "EPRT |2|::1|port|", "REST 0", kRetr}));
        EXPECT_EQ(host.DebugLines[0], "STATUS: Connecting to ::1.");
    }

    // PASV names IPv4 addresses only: over IPv6 a refused EPSV fails the transfer.
    ScriptedFtpServer server("::1");
    server.Replies["EPSV"] = "500 EPSV not understood.";
    server.Start();
    FakeProtocolHost host;
    TDMP_FTP ftp(host, true);
    ftp.Connect(FtpSite("[::1]:" + std::to_string(server.Port())));
    TMemoryStream target;
    // The reply reaches the caller without its code 500.
    EXPECT_EQ(ErrorOf([&] { ftp.DownloadStream(kFtpFileName, target); }), "EPSV not understood.");
    EXPECT_TRUE(server.CommandsFrom("PASV").empty());
}

TEST(FtpOverIPv6, VsftpdOnTheIPv6LoopbackServesByteExactInBothModes) {
    const int64_t kSize = 300000;
    TTempFolder root, configs;
    root.OpenToReaders();
    WriteFileBytes(root / "DovazuVizu/Source/Source3/Source_3.lzh", PatternBytes(kSize));
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        // Each round starts its own server on a newly chosen port, so it does not depend on how
        // soon the previous one is released.
        const int port = FreeLoopbackPort();
        std::string config = WritePeerConfig("vsftpd.conf",
                                             {{"ADDRESS", "::1"},
                                              {"PORT", std::to_string(port)},
                                              {"ROOT", root / ""},
                                              {"LOG", configs / "vsftpd.log"}},
                                             configs.Path());
        std::string text = FileBytes(config);
        // The template is written for IPv4, and vsftpd takes either listen or listen_ipv6 but not
        // both, so one is switched off as the other goes on. If a text is not found, replace gets
        // npos and throws, so a changed template cannot go unnoticed.
        for (auto [from, to] : {std::pair{"listen=YES", "listen=NO"},
                                {"listen_ipv6=NO", "listen_ipv6=YES"},
                                {"listen_address=", "listen_address6="}})
            text.replace(text.find(from), std::strlen(from), to);
        if (passive) {
            // The numbers 14 and 15 are the lengths of the texts replaced. Leaving just one mode
            // enabled on the server means that a client using the other one could not complete the
            // transfer.
            text.replace(text.find("pasv_enable=NO"), 14, "pasv_enable=YES");
            text.replace(text.find("port_enable=YES"), 15, "port_enable=NO");
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before vsftpd reads it.
        std::ofstream(config) << text;
        PeerProcess vsftpd({"vsftpd", config});
        ASSERT_TRUE(WaitForListening("::1", port)) << "vsftpd does not listen on [::1]";
        FakeProtocolHost host;
        TDMP_FTP ftp(host, passive);
        ftp.Connect(FtpSite("[::1]:" + std::to_string(port), "anonymous"));
        TMemoryStream target;
        ftp.DownloadStream(kFtpFileName, target);
        EXPECT_EQ(StreamText(target), PatternBytes(kSize));
        // The EPRT text stops before the port, which varies; for EPSV the verb is enough.
        const std::string verb = passive ? "->> EPSV" : "->> EPRT |2|::1|";
        EXPECT_TRUE(std::any_of(host.DebugLines.begin(), host.DebugLines.end(),
                                [&](const std::string& l) { return l.starts_with(verb); }));
        ftp.Disconnect();
    }
}

TEST(HttpOverIPv6, NginxOnTheIPv6LoopbackServesPlainAndTls) {
    TTempFolder files;
    WriteFileBytes(files / "DovazuVizu/file.bin", PatternBytes(300000));
    // The certificate has to name the address itself: "IP:" is followed by the literal ::1, hence
    // the three colons.
    TPrivateCa ca("getsource test authority", "IP:::1");
    TNginxIPv6Peer nginx(files.Path(), ca);
    const struct {
        std::string host;
        int port;
    } cases[] = {{"[::1]:" + std::to_string(nginx.Port()), nginx.Port()},
                 {"https://[::1]:" + std::to_string(nginx.TlsPort()), nginx.TlsPort()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        FakeProtocolHost host;
        TProtocolOptions options;
        options.CaFile = ca.CaFile();
        TDMP_HTTP http(host, options);
        TOurSite site;
        site.SiteType = stHTTP;
        site.Host = c.host;
        http.Connect(site);
        TMemoryStream file;
        http.DownloadStream("file.bin", file);
        EXPECT_EQ(StreamText(file), PatternBytes(300000));
        TMemoryStream echoed;
        http.DownloadStream("echo/host", echoed);
        // The echoed Host header shows that the brackets and the port are sent, over TLS as well;
        // the status line below gives the bare address instead.
        EXPECT_EQ(StreamText(echoed), "host=[::1]:" + std::to_string(c.port));
        EXPECT_EQ(host.DebugLines[0], "STATUS: Connecting to ::1.");
    }
}
