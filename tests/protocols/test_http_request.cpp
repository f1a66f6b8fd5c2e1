// The pure pieces of the HTTP client: request URL, added header lines, response head parsing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpRequest.h"
#include "HttpResponseHead.h"

namespace {

TEST(HttpRequestUrl, KeepsPathAsGivenAndEncodesWhatCannotStandInAUrl) {
    struct Case {
        std::string host;
        int port;
        std::string path;
        std::string url;
    } cases[] = {
        {"example.test", 80, "/DovazuVizu/Source/Source3/Source_3.lzh",
         "http://example.test:80/DovazuVizu/Source/Source3/Source_3.lzh"},
        {"127.0.0.1", 8080, "//pub/a.lzh", "http://127.0.0.1:8080//pub/a.lzh"},
        {"h", 80, "/my files/\xE9t\xE9.lzh", "http://h:80/my%20files/%E9t%E9.lzh"},
        {"h", 80, "/a\"b<c>\\d", "http://h:80/a%22b%3Cc%3E%5Cd"},
    };
    for (const Case& c : cases) EXPECT_EQ(RequestUrl(c.host, c.port, c.path), c.url) << c.path;
}

TEST(HttpRequestHeaders, ProxyCredentialsOnlyThroughAProxyWithBasicSet) {
    const std::vector<std::string> plain = {"Accept: text/html, */*",
                                            "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
                                            "Content-Type: text/html"};
    struct Case {
        const char* name;
        std::string server;
        bool basic;
        std::vector<std::string> extra;
    } cases[] = {
        {"no proxy", "", false, {}},
        {"no proxy, basic set", "", true, {}},
        {"proxy without basic", "proxy.test", false, {"Proxy-Connection:"}},
        {"proxy with basic",
         "proxy.test",
         true,
         {"Proxy-Connection:", "Proxy-Authorization: Basic dXNlcjpww6Rzcw=="}},
    };
    for (const Case& c : cases) {
        THttpClientSettings settings;
        settings.ProxyServer = c.server;
        settings.ProxyPort = 3128;
        settings.ProxyUsername = "user";
        settings.ProxyPassword = "p\xC3\xA4ss";
        settings.ProxyBasicAuthentication = c.basic;
        std::vector<std::string> expected = plain;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(RequestHeaderLines(settings), expected) << c.name;
        EXPECT_EQ(ProxyUrl(settings), c.server.empty() ? "" : "http://proxy.test:3128") << c.name;
    }
}

TEST(HttpRequestHeaders, Base64PadsEveryRemainder) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(Base64Encode(std::string("\xFF\xFE\x00", 3)), "//4A");
}

// Feeds raw header lines as they arrive on the connection.
THttpResponseHead HeadOf(const std::vector<std::string>& lines) {
    THttpResponseHead head;
    for (const std::string& line : lines) head.AddLine(line);
    return head;
}

TEST(HttpResponseHead, StatusLineLengthAndCompletion) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string statusLine;
        int code;
        int64_t length;
        bool complete;
        bool success;
    } cases[] = {
        {"ok with length",
         {"HTTP/1.1 200 OK\r\n", "content-length: 1234\r\n", "\r\n"},
         "HTTP/1.1 200 OK",
         200,
         1234,
         true,
         true},
        {"not found",
         {"HTTP/1.1 404 Not Found\r\n", "Content-Length: 9\r\n", "\r\n"},
         "HTTP/1.1 404 Not Found",
         404,
         9,
         true,
         false},
        {"chunked hides length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "Transfer-Encoding: Chunked\r\n", "\r\n"},
         "HTTP/1.1 200 OK",
         200,
         -1,
         true,
         true},
        {"no length",
         {"HTTP/1.1 200 OK\r\n", "Connection: close\r\n", "\r\n"},
         "HTTP/1.1 200 OK",
         200,
         -1,
         true,
         true},
        {"bad length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 12x\r\n", "\r\n"},
         "HTTP/1.1 200 OK",
         200,
         -1,
         true,
         true},
        {"headers still coming",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 3\r\n"},
         "HTTP/1.1 200 OK",
         200,
         3,
         false,
         true},
        {"interim then final",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /x\r\n",
          "\r\n"},
         "HTTP/1.1 302 Found",
         302,
         -1,
         true,
         false},
        {"redirect then final resets",
         {"HTTP/1.1 301 Moved\r\n", "Content-Length: 50\r\n", "\r\n", "HTTP/1.1 200 OK\r\n"},
         "HTTP/1.1 200 OK",
         200,
         -1,
         false,
         true},
    };
    for (const Case& c : cases) {
        THttpResponseHead head = HeadOf(c.lines);
        EXPECT_EQ(head.StatusLine(), c.statusLine) << c.name;
        EXPECT_EQ(head.StatusCode(), c.code) << c.name;
        EXPECT_EQ(head.ContentLength(), c.length) << c.name;
        EXPECT_EQ(head.Complete(), c.complete) << c.name;
        EXPECT_EQ(head.Success(), c.success) << c.name;
    }
}

}  // namespace
