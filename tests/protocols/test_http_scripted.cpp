// The HTTP protocol against a scripted loopback server, for the exact requests and for the
// cases nginx cannot produce: redirections to https or without end, bodies cut short or
// ended by closing, and the request line through a proxy.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "FakeProtocolHost.h"
#include "ProtocolHTTP.h"
#include "Pump.h"

namespace {

// A server on 127.0.0.1 that answers each connection's one request with the script's bytes,
// then closes the connection.
class TScriptedHttpServer {
  public:
    using TScript = std::function<std::string(int index, const std::string& request)>;

    explicit TScriptedHttpServer(TScript script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("scripted server cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TScriptedHttpServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Accepts connections until the server is stopped.
    void Serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            Answer(connection);
            ::close(connection);
        }
    }
    // Reads one request's head and writes the scripted answer.
    void Answer(int connection) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<size_t>(got));
        }
        int index = 0;
        {
            std::lock_guard lock(mutex_);
            index = static_cast<int>(requests_.size());
            requests_.push_back(request);
        }
        std::string answer = script_(index, request);
        ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    TScript script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A response that closes its connection, with the given status line, extra headers and body.
std::string Response(const std::string& status, const std::string& headers,
                     const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

std::string WithLength(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}

class HttpScripted : public ::testing::Test {
  protected:
    // Configures http_ for the scripted server's port on 127.0.0.1.
    void ConnectTo(const TScriptedHttpServer& server) {
        site_.SiteType = stHTTP;
        site_.Host = "127.0.0.1:" + std::to_string(server.Port());
        http_.Connect(site_);
    }
    std::string Fetch(const std::string& fileName) {
        TMemoryStream stream;
        http_.DownloadStream(fileName, stream);
        return std::string(stream.Bytes().begin(), stream.Bytes().end());
    }
    // The message of the exception that action raises, empty when it raises none.
    static std::string FailureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }

    FakeProtocolHost host_;
    TDMP_HTTP http_{host_};
    TOurSite site_;
};

TEST_F(HttpScripted, RequestCarriesExactlyTheFixedHeadersAndTheDirectoryUnchanged) {
    TScriptedHttpServer server(
        [](int, const std::string&) { return Response("200 OK", WithLength("x"), "x"); });
    host_.Directory = "/pub";
    site_.User = "someone";
    site_.Password = "secret";
    ConnectTo(server);
    EXPECT_EQ(Fetch("f.lzh"), "x");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET //pub/DovazuVizu/f.lzh HTTP/1.1\r\nHost: " + site_.Host +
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
    for (const Case& c : cases) {
        TDMP_HTTP http(host_);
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
        EXPECT_EQ(request.find("Proxy-Authorization: Basic dTpw\r\n") != std::string::npos,
                  c.basic != 0)
            << request;
        EXPECT_EQ(request.find("Proxy-Connection"), std::string::npos) << request;
    }
}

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
        TDMP_HTTP http(host_);
        site_.Host = "127.0.0.1:" + std::to_string(server.Port());
        http.Connect(site_);
        host_.Events.clear();
        TMemoryStream stream;
        EXPECT_NO_THROW(http.DownloadStream("start", stream)) << c.redirects;
        EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), c.body) << c.redirects;
        EXPECT_EQ(server.Requests().size(), c.attempts) << c.redirects;
        EXPECT_EQ(host_.Events.empty(), c.body.empty()) << c.redirects;
    }
}

TEST_F(HttpScripted, RedirectionToHttpsFails) {
    TScriptedHttpServer server([](int, const std::string&) {
        return Response("301 Moved Permanently",
                        "Location: https://127.0.0.1/secure.lzh\r\nContent-Length: 0\r\n", "");
    });
    ConnectTo(server);
    EXPECT_EQ(FailureOf([&] { Fetch("f.lzh"); }), "IOHandler value is not valid");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpScripted, BodyCutShortFailsWithWhatArrived) {
    TScriptedHttpServer server([](int, const std::string&) {
        return Response("200 OK", "Content-Length: 1000\r\n", std::string(400, 'b'));
    });
    ConnectTo(server);
    TMemoryStream stream;
    EXPECT_EQ(FailureOf([&] { http_.DownloadStream("f.lzh", stream); }),
              "The connection closed after 400 of 1000 bytes of the response body; the download is "
              "incomplete.");
    EXPECT_EQ(stream.Bytes().size(), 400u);
    EXPECT_EQ(host_.Events.front(), "begin 1000");
    EXPECT_EQ(host_.Events.back(), "end");
    EXPECT_FALSE(http_.TransferActive);
    EXPECT_FALSE(http_.ReceivingBody);
}

TEST_F(HttpScripted, BodyEndedByClosingHasNoSizeButDownloads) {
    std::string body(70000, 'c');
    TScriptedHttpServer server([&](int, const std::string& request) {
        return Response("200 OK", "", request.starts_with("HEAD") ? "" : body);
    });
    ConnectTo(server);
    EXPECT_EQ(http_.GetFileSize("f.lzh"), -1);
    EXPECT_EQ(Fetch("f.lzh"), body);
    EXPECT_EQ(host_.Events.front(), "begin 0");
    EXPECT_EQ(host_.Events.back(), "end");
}

TEST_F(HttpScripted, RefusedConnectionFailsAndHostWithBadPortIsNotConfigured) {
    TOurSite site;
    site.Host = "127.0.0.1:notaport";
    EXPECT_EQ(FailureOf([&] { http_.Connect(site); }), "'notaport' is not a valid integer value");
    EXPECT_FALSE(http_.Configured);

    int closedPort = 0;
    {
        TScriptedHttpServer gone([](int, const std::string&) { return std::string(); });
        closedPort = gone.Port();
    }
    site.Host = "127.0.0.1:" + std::to_string(closedPort);
    http_.Connect(site);
    EXPECT_TRUE(http_.Configured);
    EXPECT_NE(FailureOf([&] { http_.GetFileSize("f.lzh"); }), "");
    http_.Disconnect();
    EXPECT_FALSE(http_.Configured);
}

// A loopback listener whose accept queue is full, so that further connection attempts hang.
class TFullListener {
  public:
    TFullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~TFullListener() {
        for (int filler : fillers_) ::close(filler);
        ::close(listener_);
    }
    int Port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    int fillers_[4] = {};
};

TEST_F(HttpScripted, ConnectionThatIsNeverAcceptedTimesOutWhileTheWindowKeepsRunning) {
    TFullListener full;
    int pumps = 0;
    TPumpHook previous = SetPumpHook([&] { ++pumps; });
    http_.HttpClient.ConnectTimeoutMs = 300;
    site_.Host = "127.0.0.1:" + std::to_string(full.Port());
    http_.Connect(site_);
    EXPECT_EQ(FailureOf([&] { http_.GetFileSize("f.lzh"); }), "Connect timed out.");
    SetPumpHook(previous);
    EXPECT_GE(pumps, 3);
}

}  // namespace
