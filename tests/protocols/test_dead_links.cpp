// Connections whose peer falls silent: every FTP control, FTP data and HTTP socket carries TCP
// keepalive (a peer that vanished ends the wait with an error), and StallSeconds turns a
// transfer that receives nothing for that long into a break, which a retry resumes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "protocols/TcpKeepalive.h"
#include "protocols/ftp/ProtocolFTP.h"
#include "protocols/http/ProtocolHTTP.h"
#include "tests/peers/ScriptedFtpServer.h"
#include "tests/peers/ScriptedHttpServer.h"
#include "tests/protocols/test_ftp_support.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"
#include "tests/support/StreamText.h"

namespace {

// The keepalive settings of a socket: on or off, idle seconds, interval, probes.
struct TKeepalive {
    int On = -1, Idle = -1, Interval = -1, Probes = -1;
    bool operator==(const TKeepalive&) const = default;
};

const TKeepalive kExpected{1, kKeepaliveIdleSeconds, kKeepaliveIntervalSeconds, kKeepaliveProbes};

int IntOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, name, &value, &length);
    return value;
}

TKeepalive KeepaliveOf(int fd) {
    return {IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE),
            IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT)};
}

// The port of a socket address.
int PortIn(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                     : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// The descriptors of this process's connected sockets whose own port (local) or whose peer's
// port (!local) is port.
std::vector<int> SocketsWithPort(int port, bool local) {
    std::vector<int> found;
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        if (local) ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        if (PortIn(local ? address : peer) == port) found.push_back(fd);
    }
    return found;
}

// The keepalive of the one connected socket with port, or the default when there is not one.
TKeepalive KeepaliveOfSocketWith(int port, bool local) {
    std::vector<int> sockets = SocketsWithPort(port, local);
    if (sockets.size() != 1) {
        ADD_FAILURE() << sockets.size() << " sockets with port " << port;
        return {};
    }
    return KeepaliveOf(sockets.front());
}

// The data port the client announced with PORT, or the server's passive port its 229 names.
int DataPort(const ScriptedFtpServer& server, const FakeProtocolHost& host) {
    std::smatch match;
    static const std::regex port(R"(^PORT \d+,\d+,\d+,\d+,(\d+),(\d+)$)");
    for (const std::string& c : const_cast<ScriptedFtpServer&>(server).Commands())
        if (std::regex_match(c, match, port))
            return std::stoi(match[1]) * 256 + std::stoi(match[2]);
    static const std::regex passive(R"(\(\|\|\|(\d+)\|\))");
    for (const std::string& line : host.DebugLines)
        if (std::regex_search(line, match, passive)) return std::stoi(match[1]);
    return -1;
}

// A resumable download of fileName by protocol from site, whose first attempt must break on
// the 1 s stall with HELLO held and whose second, on a new connection, must bring the rest.
void ExpectStallBreakThenResume(TDM_Protocol& protocol, const TOurSite& site,
                                const std::string& fileName) {
    protocol.Connect(site);
    TMemoryStream target;
    TResumePoint point;
    point.MoreAttempts = true;
    EXPECT_EQ(
        ErrorOf<ETransferBroken>([&] { protocol.DownloadResumable(fileName, target, point); }),
        "No data arrived for 1 s.");
    EXPECT_EQ(StreamText(target), "HELLO");

    protocol.Disconnect();
    protocol.Connect(site);
    protocol.DownloadResumable(fileName, target, point);
    EXPECT_EQ(StreamText(target), "HELLOWORLD");
}

// Starts server with HELLOWORLD, whose first retrieval stalls after HELLO.
void StartStallingHalfway(ScriptedFtpServer& server) {
    server.FileData = "HELLOWORLD";
    server.Mode = ScriptedFtpServer::DataMode::StallHalfway;
    server.Start();
}

// HTTP with a stall limit of 1 s.
TProtocolOptions StallingAfterOneSecond() {
    TProtocolOptions options;
    options.StallSeconds = 1;
    return options;
}

}  // namespace

TEST(Keepalive, FtpControlAndDataConnectionsOfBothModesProbeTheirPeer) {
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        ScriptedFtpServer server;
        server.FileData = PatternBytes(64 * 1024);
        server.Start();
        FakeProtocolHost host;
        TDMP_FTP ftp(host, passive);
        ftp.Connect(SiteOn(server));
        EXPECT_EQ(KeepaliveOfSocketWith(server.Port(), false), kExpected);
        bool dataChecked = false;
        host.OnUpdate = [&](int64_t) {
            if (dataChecked) return;
            dataChecked = true;
            EXPECT_EQ(KeepaliveOfSocketWith(DataPort(server, host), !passive), kExpected);
        };
        TMemoryStream target;
        ftp.DownloadStream(kFtpFileName, target);
        EXPECT_TRUE(dataChecked);
        ftp.Disconnect();
    }
}

TEST(Keepalive, HttpConnectionsProbeTheirPeer) {
    TKeepalive seen;
    int port = 0;
    TScriptedHttpServer server([&](int, const std::string&) {
        // The client waits for this answer on its connection to the server meanwhile.
        seen = KeepaliveOfSocketWith(port, false);
        return THttpAnswer(Response("200 OK", WithLength("x"), "x"));
    });
    port = server.Port();
    FakeProtocolHost host;
    TDMP_HTTP http(host);
    http.Connect(SiteOn(server));
    TMemoryStream target;
    http.DownloadStream("f.lzh", target);
    EXPECT_EQ(seen, kExpected);
}

TEST(StallSeconds, FtpRetrievalThatStopsSendingBreaksAndTheNextAttemptResumes) {
    ScriptedFtpServer server;
    StartStallingHalfway(server);
    FakeProtocolHost host;
    TDMP_FTP ftp(host, false, 1);
    ExpectStallBreakThenResume(ftp, SiteOn(server), kFtpFileName);
    EXPECT_EQ(server.CommandsFrom("REST").front(), "REST 5");
}

TEST(StallSeconds, HttpBodyThatStopsComingBreaksAndTheNextAttemptResumes) {
    TScriptedHttpServer server([](int index, const std::string&) {
        if (index > 0)
            return THttpAnswer(Response(
                "206 Partial Content",
                "Content-Range: bytes 5-9/10\r\nETag: \"v\"\r\n" + WithLength("WORLD"), "WORLD"));
        THttpAnswer half("HTTP/1.1 200 OK\r\nETag: \"v\"\r\nContent-Length: 10\r\n\r\nHELLO");
        half.HoldOpen = true;
        return half;
    });
    FakeProtocolHost host;
    TDMP_HTTP http(host, StallingAfterOneSecond());
    ExpectStallBreakThenResume(http, SiteOn(server), "f.lzh");
}

// A byte now and then is no stall, however far it is from a whole block.
TEST(StallSeconds, AFtpServerThatTricklesIsNoStall) {
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        ScriptedFtpServer server;
        server.FileData = "HELLOWORLD";
        server.Mode = ScriptedFtpServer::DataMode::Trickle;
        server.Start();
        FakeProtocolHost host;
        TDMP_FTP ftp(host, passive, 1);
        ftp.Connect(SiteOn(server));
        TMemoryStream target;
        ftp.DownloadStream(kFtpFileName, target);
        EXPECT_EQ(StreamText(target), "HELLOWORLD");
    }
}

// Without retries the stall is the run's error; also a server that never answers the request.
TEST(StallSeconds, WithoutRetriesTheStallIsTheErrorText) {
    const std::string held[] = {"", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nHEL"};
    for (const std::string& bytes : held) {
        SCOPED_TRACE(bytes);
        TScriptedHttpServer server([&](int, const std::string&) {
            THttpAnswer answer(bytes);
            answer.HoldOpen = true;
            return answer;
        });
        FakeProtocolHost host;
        TDMP_HTTP http(host, StallingAfterOneSecond());
        http.Connect(SiteOn(server));
        TMemoryStream target;
        EXPECT_EQ(ErrorOf([&] { http.DownloadStream("f.lzh", target); }),
                  "No data arrived for 1 s.");
    }
    ScriptedFtpServer server;
    StartStallingHalfway(server);
    FakeProtocolHost host;
    TDMP_FTP ftp(host, false, 1);
    ftp.Connect(SiteOn(server));
    TMemoryStream target;
    EXPECT_EQ(ErrorOf([&] { ftp.DownloadStream(kFtpFileName, target); }),
              "No data arrived for 1 s.");
}
