// The HTTP protocol against a scripted loopback server, for the exact requests and for the
// cases nginx cannot produce: redirections to https or without end, bodies cut short, ended by
// closing or sent in chunks, the request line as the site gives it (also through a proxy), and
// peers that stall until the user cancels.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/Pump.h"
#include "protocols/http/ProtocolHTTP.h"
#include "tests/peers/ScriptedHttpServer.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"

namespace {

class HttpScripted : public ::testing::Test {
  protected:
    // Configures FHttp for the scripted server's port on 127.0.0.1.
    void ConnectTo(const TScriptedHttpServer& server) {
        FSite.SiteType = stHTTP;
        FSite.Host = "127.0.0.1:" + std::to_string(server.Port());
        FHttp.Connect(FSite);
    }
    std::string Fetch(const std::string& fileName) {
        TMemoryStream stream;
        FHttp.DownloadStream(fileName, stream);
        return std::string(stream.Bytes().begin(), stream.Bytes().end());
    }

    // FHttp is built on FHost and reports its events and debug lines to it, so FHost has to be
    // declared first: it is then constructed before the client and destroyed after it.
    FakeProtocolHost FHost;
    TDMP_HTTP FHttp{FHost};
    TOurSite FSite;
};

TEST_F(HttpScripted, RequestCarriesExactlyTheFixedHeadersAndTheDirectoryUnchanged) {
    TScriptedHttpServer server(
        [](int, const std::string&) { return Response("200 OK", WithLength("x"), "x"); });
    FHost.Directory = "/pub";
    FSite.User = "someone";
    FSite.Password = "secret";
    ConnectTo(server);
    EXPECT_EQ(Fetch("f.lzh"), "x");
    ASSERT_EQ(server.Requests().size(), 1u);
    // The whole request is compared, so one more, missing or reordered header fails the test. The
    // directory "/pub" gets a slash put before it without being tidied, hence "//pub". The site's
    // user and password leave no trace, as no Authorization header is expected.
    EXPECT_EQ(server.Requests()[0], "GET //pub/DovazuVizu/f.lzh HTTP/1.1\r\nHost: " + FSite.Host +
                                        "\r\nAccept: text/html, */*\r\n"
                                        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                        "Content-Type: text/html\r\n\r\n");
}

TEST_F(HttpScripted, ThroughAProxyTheRequestLineHoldsTheWholeUrl) {
    TScriptedHttpServer proxy(
        [](int, const std::string&) { return Response("200 OK", WithLength("p"), "p"); });
    struct Case {
        std::string siteHost;
        uint8_t basic;
        std::string expected;
    } cases[] = {
        {"127.0.0.1", 0, "GET http://127.0.0.1/DovazuVizu/f.lzh HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"127.0.0.1:8080", 1,
         "GET http://127.0.0.1:8080/DovazuVizu/f.lzh HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"},
    };
    // Both cases share one proxy, so each takes the newest recorded request. The site's host is
    // not contacted itself: the proxy answers in its place, which is why a site on port 8080 needs
    // no server there.
    for (const Case& c : cases) {
        TDMP_HTTP http(FHost);
        TOurSite site;
        site.Host = c.siteHost;
        site.ProxyServer = "127.0.0.1";
        site.ProxyPort = proxy.Port();
        site.ProxyUser = "u";
        site.ProxyPassword = "p";
        site.ProxyHttpBasic = c.basic;
        http.Connect(site);
        TMemoryStream stream;
        http.DownloadStream("f.lzh", stream);
        std::string request = proxy.Requests().back();
        EXPECT_TRUE(request.starts_with(c.expected)) << request;
        // "dTpw" is the Base64 form of "u:p". The header must be there when ProxyHttpBasic is 1
        // and absent when it is 0, although the credentials are set in both cases.
        EXPECT_EQ(request.find("Proxy-Authorization: Basic dTpw\r\n") != std::string::npos,
                  c.basic != 0)
            << request;
        EXPECT_EQ(request.find("Proxy-Connection"), std::string::npos) << request;
    }
}

// With 14 redirections, requests 0 to 13 are sent on and request 14, the fifteenth, gets the file.
// With 15 or 40 the fifteenth attempt meets one more redirection, and the download then returns
// without an error and with an empty stream, so a caller cannot tell this end by an exception.
TEST_F(HttpScripted, RedirectionsAreFollowedUpToTheFifteenthAttemptWhichEndsQuietly) {
    struct Case {
        int redirects;  // before the file is served
        size_t attempts;
        std::string body;
    } cases[] = {{14, 15, "file"}, {15, 15, ""}, {40, 15, ""}};
    for (const Case& c : cases) {
        TScriptedHttpServer server([&](int index, const std::string&) {
            if (index >= c.redirects) return Response("200 OK", WithLength("file"), "file");
            std::string body = "moved";
            return Response("302 Found",
                            "Location: /r/" + std::to_string(index + 1) + "\r\n" + WithLength(body),
                            body);
        });
        TDMP_HTTP http(FHost);
        FSite.Host = "127.0.0.1:" + std::to_string(server.Port());
        http.Connect(FSite);
        // FHost outlives the client of each round, so events left by the round before would spoil
        // the check for an empty list below.
        FHost.Events.clear();
        TMemoryStream stream;
        EXPECT_NO_THROW(http.DownloadStream("start", stream)) << c.redirects;
        EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), c.body) << c.redirects;
        EXPECT_EQ(server.Requests().size(), c.attempts) << c.redirects;
        // The body "moved" of a redirection starts no work cycle and does not reach the stream:
        // events exist just in the case where the file itself was served.
        EXPECT_EQ(FHost.Events.empty(), c.body.empty()) << c.redirects;
        // Each attempt asks for the location the previous one gave.
        for (size_t i = 1; i < server.Requests().size(); ++i)
            EXPECT_TRUE(server.Requests()[i].starts_with("GET /r/" + std::to_string(i) + " "))
                << server.Requests()[i];
    }
}

TEST_F(HttpScripted, RedirectionToHttpsFails) {
    TScriptedHttpServer server([](int, const std::string&) {
        return Response("301 Moved Permanently",
                        "Location: https://127.0.0.1/secure.lzh\r\nContent-Length: 0\r\n", "");
    });
    ConnectTo(server);
    // The failure comes from the Location header alone, before anything is sent to the new
    // address; the single recorded request shows that the first one is not repeated either.
    EXPECT_EQ(ErrorOf([&] { Fetch("f.lzh"); }), "IOHandler value is not valid");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpScripted, BodyCutShortFailsWithWhatArrived) {
    TScriptedHttpServer server([](int, const std::string&) {
        // The header promises 1000 bytes and the server closes after 400, so the client can notice
        // the loss only by counting.
        return Response("200 OK", "Content-Length: 1000\r\n", std::string(400, 'b'));
    });
    ConnectTo(server);
    TMemoryStream stream;
    EXPECT_EQ(ErrorOf([&] { FHttp.DownloadStream("f.lzh", stream); }),
              "The connection closed after 400 of 1000 bytes of the response body; the download is "
              "incomplete.");
    // The bytes that did arrive stay in the caller's stream despite the exception, and the work
    // cycle is still closed with "end", so the display does not remain in the middle of a
    // transfer.
    EXPECT_EQ(stream.Bytes().size(), 400u);
    EXPECT_EQ(FHost.Events.front(), "begin 1000");
    EXPECT_EQ(FHost.Events.back(), "end");
    EXPECT_FALSE(FHttp.TransferActive);
    EXPECT_FALSE(FHttp.ReceivingBody);
}

TEST_F(HttpScripted, BodyEndedByClosingHasNoSizeButDownloads) {
    std::string body(70000, 'c');
    TScriptedHttpServer server([&](int, const std::string& request) {
        // A response to HEAD carries no body, so the handler tells the two requests apart by their
        // first word.
        return Response("200 OK", "", request.starts_with("HEAD") ? "" : body);
    });
    ConnectTo(server);
    // Without Content-Length the end of the body is known only when the connection closes. The
    // size is then given as -1 by GetFileSize, but as 0 in the event that begins the download.
    EXPECT_EQ(FHttp.GetFileSize("f.lzh"), -1);
    EXPECT_EQ(Fetch("f.lzh"), body);
    EXPECT_EQ(FHost.Events.front(), "begin 0");
    EXPECT_EQ(FHost.Events.back(), "end");
}

TEST_F(HttpScripted, RefusedConnectionFailsAndHostWithBadPortIsNotConfigured) {
    TOurSite site;
    site.Host = "127.0.0.1:notaport";
    // The port is parsed in Connect, so a bad one fails there and leaves the client unconfigured.
    EXPECT_EQ(ErrorOf([&] { FHttp.Connect(site); }), "'notaport' is not a valid integer value");
    EXPECT_FALSE(FHttp.Configured);

    int closedPort = 0;
    {
        // The server lives only for this block. Its port was free a moment ago and has no listener
        // once the block ends, so connecting to it is refused.
        TScriptedHttpServer gone([](int, const std::string&) { return std::string(); });
        closedPort = gone.Port();
    }
    site.Host = "127.0.0.1:" + std::to_string(closedPort);
    // Connect stores the settings without opening a connection: it succeeds even for a closed
    // port, and the refusal shows up at the first request.
    FHttp.Connect(site);
    EXPECT_TRUE(FHttp.Configured);
    EXPECT_NE(ErrorOf([&] { FHttp.GetFileSize("f.lzh"); }), "");
    FHttp.Disconnect();
    EXPECT_FALSE(FHttp.Configured);
}

TEST_F(HttpScripted, ConnectionThatIsNeverAcceptedTimesOutWhileTheWindowKeepsRunning) {
    TFullListener full;
    int pumps = 0;
    // The hook refers to the local counter, so the previous hook must be put back before this test
    // returns; otherwise a later pump would write to a dead variable.
    TPumpHook previous = SetPumpHook([&] { ++pumps; });
    FHttp.HttpClient.ConnectTimeoutMs = 300;
    FSite.Host = "127.0.0.1:" + std::to_string(full.Port());
    FHttp.Connect(FSite);
    EXPECT_EQ(ErrorOf([&] { FHttp.GetFileSize("f.lzh"); }), "Connect timed out.");
    SetPumpHook(previous);
    // Several calls within the 300 ms show that the wait is cut into short steps with the pump run
    // between them, instead of blocking until the timeout.
    EXPECT_GE(pumps, 3);
}

// Only bytes that would break the request line are escaped: the space becomes %20, the tab %09,
// and the bytes 7F and E9 become %7F and %E9. A "#", a "..", a "?" and an existing "%2F" pass
// unchanged, so the path is neither normalized nor escaped twice. The same holds for the whole URL
// sent to a proxy.
TEST_F(HttpScripted, DirectoryReachesTheRequestLineAsTheSiteGivesIt) {
    TScriptedHttpServer server(
        [](int, const std::string&) { return Response("200 OK", WithLength("x"), "x"); });
    const std::string direct = "127.0.0.1:" + std::to_string(server.Port());
    struct Case {
        std::string directory;
        bool proxied;  // the server stands in for the proxy of a site on port 8080
        std::string target;
    } cases[] = {
        {"pub#frag", false, "/pub#frag/DovazuVizu/f.lzh"},
        {"x/../pub", false, "/x/../pub/DovazuVizu/f.lzh"},
        {"my files", false, "/my%20files/DovazuVizu/f.lzh"},
        {"\xE9t\xE9\x7F\t", false, "/%E9t%E9%7F%09/DovazuVizu/f.lzh"},
        {"a?b=%2F\"<>\\{}", false, "/a?b=%2F\"<>\\{}/DovazuVizu/f.lzh"},
        {"pub#frag", true, "http://127.0.0.1:8080/pub#frag/DovazuVizu/f.lzh"},
        {"x/../my pub", true, "http://127.0.0.1:8080/x/../my%20pub/DovazuVizu/f.lzh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        FHost.Directory = c.directory;
        TDMP_HTTP http(FHost);
        TOurSite site;
        site.Host = c.proxied ? "127.0.0.1:8080" : direct;
        site.ProxyServer = c.proxied ? "127.0.0.1" : "";
        site.ProxyPort = c.proxied ? server.Port() : 0;
        http.Connect(site);
        TMemoryStream stream;
        http.DownloadStream("f.lzh", stream);
        EXPECT_TRUE(server.Requests().back().starts_with(
            "GET " + c.target + " HTTP/1.1\r\nHost: " + site.Host + "\r\n"))
            << server.Requests().back();
    }
}

// Each chunk has its own begin and end, with the chunk's announced size in "begin". Sizes are
// hexadecimal: "a" announces 10 bytes, and when only 3 arrive the events are "begin 10", "update
// 3", "end". Extensions and trailers are read past and stay out of the content. In the failing
// cases the data received before the error is kept.
TEST_F(HttpScripted, ChunkedBodyMakesOneWorkCyclePerChunk) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        std::string body;  // as sent
        std::string content;
        std::vector<std::string> events;
        std::string failure;
    } cases[] = {
        {"chunks with an extension and a trailer",
         "5\r\nhello\r\n3;ext=1\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n",
         "helloabc",
         {"begin 5", "update 5", "end", "begin 3", "update 3", "end"},
         ""},
        {"bad size after a chunk",
         "5\r\nhello\r\nzz\r\n",
         "hello",
         {"begin 5", "update 5", "end"},
         "The chunked response body has an invalid chunk size line."},
        {"chunk longer than announced",
         "3\r\nabcdef\r\n0\r\n\r\n",
         "abc",
         {"begin 3", "update 3", "end"},
         "The chunked response body has no line end after a chunk's data."},
        {"connection closed inside a chunk",
         "a\r\nabc",
         "abc",
         {"begin 10", "update 3", "end"},
         "The connection closed after 3 bytes of the response body; the download is incomplete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are sent just as the table has them, so wrong chunk framing reaches the client
        // unaltered.
        TScriptedHttpServer server([&](int, const std::string&) { return head + c.body; });
        TDMP_HTTP http(FHost);
        FSite.Host = "127.0.0.1:" + std::to_string(server.Port());
        http.Connect(FSite);
        FHost.Events.clear();
        TMemoryStream stream;
        EXPECT_EQ(ErrorOf([&] { http.DownloadStream("f.lzh", stream); }), c.failure);
        EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), c.content);
        EXPECT_EQ(FHost.Events, c.events);
        EXPECT_FALSE(http.TransferActive);
    }
}

// The host name whose lookup hangs until the test lets it go.
constexpr char kStalledLookupHost[] = "stalled-lookup.test";
// The lookup runs on another thread than the test, so the two flags that pass between them must be
// atomic. The first is set on entering the stalled lookup, the second lets it return.
std::atomic<bool> lookupEntered{false};
std::atomic<bool> lookupReleased{false};

}  // namespace

// Stands in for the system's name lookup, which libcurl calls from its resolver thread: the
// lookup of kStalledLookupHost hangs, as with a name server that never answers.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    using TLookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // This definition takes the place of the library's own, so calling getaddrinfo by name here
    // would recurse without end. RTLD_NEXT finds the next definition in the search order instead,
    // and the static keeps it after the first call.
    static const auto system = reinterpret_cast<TLookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    // A null node is allowed for getaddrinfo but not for strcmp, so it is tested first. Other
    // names go to the real lookup, which the loopback tests still need.
    if (!node || std::strcmp(node, kStalledLookupHost) != 0)
        return system(node, service, hints, result);
    lookupEntered = true;
    // Bounded, so that a client that waits for the lookup fails the test instead of hanging it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!lookupReleased && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A temporary failure is reported and the result is left unset, which is in order because
    // callers read it only after a return of 0.
    return EAI_AGAIN;
}

namespace {

// A peer that holds the client in one of its waits, and how to reach it.
struct TStalledPeer {
    std::string Host;               // the site's Host
    std::function<bool()> Reached;  // the client now waits on the stall
    // The pointer to void still destroys the peer by its real type. It is null where there is no
    // peer object to keep, as for the lookup.
    std::shared_ptr<void> Keep;     // the peer, kept for the life of the case
};

// A scripted server whose one answer stalls as given.
TStalledPeer StallingServer(THttpAnswer answer) {
    // The answer is captured by value because the server uses it after this function has returned.
    // The server itself is shared by Reached and Keep, so it lasts as long as the returned peer.
    auto server =
        std::make_shared<TScriptedHttpServer>([answer](int, const std::string&) { return answer; });
    return {"127.0.0.1:" + std::to_string(server->Port()),
            [server] { return !server->Requests().empty(); }, server};
}

// An answer that stalls: held open after its bytes, or sent one byte per pauseMs.
THttpAnswer Stalling(std::string bytes, int pauseMs = 0) {
    THttpAnswer answer(std::move(bytes));
    answer.BytePauseMs = pauseMs;
    answer.HoldOpen = true;
    return answer;
}

// Each case stops the client at a different stage, from the name lookup to the middle of the body.
// In all of them the cancel must raise the same exception within 5 seconds, far less than the 20
// the stalled lookup may last or the 10 between two header bytes.
TEST_F(HttpScripted, CancelEndsEveryWaitOnAStalledPeer) {
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* name;
        std::function<TStalledPeer()> peer;
    } cases[] = {
        {"name lookup that never ends",
         [] {
             return TStalledPeer{std::string(kStalledLookupHost) + ":80",
                                 [] { return lookupEntered.load(); }, nullptr};
         }},
        {"connection never accepted",
         [] {
             auto full = std::make_shared<TFullListener>();
             // A full queue gives no sign when a client knocks, so the stall counts as reached at
             // the first query.
             return TStalledPeer{"127.0.0.1:" + std::to_string(full->Port()), [] { return true; },
                                 full};
         }},
        {"accepted and never answered", [] { return StallingServer(Stalling("")); }},
        {"TLS handshake never answered",
         [this] {
             TStalledPeer peer = StallingServer(Stalling(""));
             peer.Host = "https://" + peer.Host;
             // For this case the status line about connecting marks the stall, in place of a
             // recorded request.
             peer.Reached = [this] { return FHost.LoggedWithPrefix("STATUS: Connecting"); };
             return peer;
         }},
        {"headers one byte per 10 s",
         [] { return StallingServer(Stalling("HTTP/1.1 200 OK\r\n", 10000)); }},
        {"body that stalls",
         [] {
             return StallingServer(Stalling("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" +
                                            std::string(10, 'b')));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TStalledPeer peer = c.peer();
        TDMP_HTTP http(FHost);
        TOurSite site;
        site.Host = peer.Host;
        http.Connect(site);
        FHost.Events.clear();
        // The user cancels a moment after the client has reached the stall.
        const auto start = Clock::now();
        // The latest possible time stands for "not reached yet". Subtracting it from the present
        // gives a negative span, so the cancel query stays false until Reached has been true once;
        // 200 ms after that it turns true.
        auto reachedAt = Clock::time_point::max();
        TCancelQuery previous = SetCancelQuery([&] {
            if (reachedAt == Clock::time_point::max() && peer.Reached()) reachedAt = Clock::now();
            return Clock::now() - reachedAt > std::chrono::milliseconds(200);
        });
        TMemoryStream stream;
        EXPECT_THROW(http.DownloadStream("f.lzh", stream), EIdClosedSocket);
        // The query refers to locals of this round, so it must not stay installed beyond it.
        SetCancelQuery(previous);
        EXPECT_NE(reachedAt, Clock::time_point::max());
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        // A stall before the body leaves no events at all; once a work cycle has begun, the cancel
        // has to close it.
        EXPECT_TRUE(FHost.Events.empty() || FHost.Events.back() == "end");
        EXPECT_FALSE(http.TransferActive);
        EXPECT_FALSE(http.HttpClient.Connected());
    }
    // A resolver thread may still be sleeping in the stalled lookup; this lets it return without
    // using up its 20 seconds.
    lookupReleased = true;
}

}  // namespace
