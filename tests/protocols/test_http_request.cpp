// The pure pieces of the HTTP client: request URL, added header lines, response head parsing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/http/HttpRequest.h"
#include "protocols/http/HttpResponseHead.h"

namespace {

TEST(HttpRequestTarget, KeepsThePathAsGivenButForWhatARequestLineCannotCarry) {
    struct Case {
        bool tls;
        std::string proxy;
        int port;
        std::string path;
        std::string target;
        std::string url;
    } cases[] = {
        {false, "", 80, "/DovazuVizu/Source/Source3/Source_3.lzh",
         "/DovazuVizu/Source/Source3/Source_3.lzh",
         "http://h:80/DovazuVizu/Source/Source3/Source_3.lzh"},
        {false, "", 8080, "//pub/a.lzh", "//pub/a.lzh", "http://h:8080//pub/a.lzh"},
        {false, "", 80, "/x/../pub#frag/a", "/x/../pub#frag/a", "http://h:80/x/../pub%23frag/a"},
        {false, "", 80, "/my files/\xE9t\xE9\x7F\x01", "/my%20files/%E9t%E9%7F%01",
         "http://h:80/my%20files/%E9t%E9%7F%01"},
        {false, "", 80, "/a\"b<c>\\d?e=%2F", "/a\"b<c>\\d?e=%2F", "http://h:80/a\"b<c>\\d?e=%2F"},
        {false, "proxy.test", 80, "/a b#c", "http://h/a%20b#c", "http://h:80/a%20b%23c"},
        {false, "proxy.test", 8080, "/x/../a", "http://h:8080/x/../a", "http://h:8080/x/../a"},
        {true, "", 443, "/a b#c", "/a%20b#c", "https://h:443/a%20b%23c"},
        // Through the proxy's tunnel the site gets the path alone.
        {true, "proxy.test", 8443, "/x/../a", "/x/../a", "https://h:8443/x/../a"},
    };
    for (const Case& c : cases) {
        THttpClientSettings settings;
        settings.Host = "h";
        settings.Port = c.port;
        settings.ProxyServer = c.proxy;
        settings.Tls = c.tls;
        EXPECT_EQ(RequestTarget(settings, c.path), c.target) << c.path;
        EXPECT_EQ(RequestUrl(settings, c.path), c.url) << c.path;
    }
}

TEST(HttpSchemes, TlsSiteNeverFallsBackAndPlainSiteReachesHttpsOnlyWhenAllowed) {
    THttpClientSettings settings;
    EXPECT_STREQ(AllowedSchemes(settings), "http");
    settings.FollowToHttps = true;
    EXPECT_STREQ(AllowedSchemes(settings), "http,https");
    // FollowToHttps is still set from the step before, so this also shows that Tls takes
    // precedence over it.
    settings.Tls = true;
    EXPECT_STREQ(AllowedSchemes(settings), "https");
}

// The basic flag has no effect without a proxy server, and a proxy without the flag gets no
// credentials. In both proxy cases the Proxy-Connection line comes first, and the order counts
// because whole vectors are compared.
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
        // The two escaped bytes are one UTF-8 letter and must be encoded as they stand. With
        // "user:" the input is 10 bytes, three full groups and one byte over, so the expected text
        // has 16 characters and ends in "==".
        settings.ProxyPassword = "p\xC3\xA4ss";
        settings.ProxyBasicAuthentication = c.basic;
        // These lines take no settings, so they must be the same whatever the proxy is.
        EXPECT_EQ(SiteHeaderLines(), plain) << c.name;
        EXPECT_EQ(ProxyHeaderLines(settings), c.extra) << c.name;
        EXPECT_EQ(ProxyUrl(settings), c.server.empty() ? "" : "http://proxy.test:3128") << c.name;
    }
}

// Three bytes make four characters. One byte left over is padded with "==", two with "=", and a
// full group or empty input with nothing.
TEST(HttpRequestHeaders, Base64PadsEveryRemainder) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    // The length is given because the literal contains a zero byte, at which a plain C string
    // would end. The 24 bits split into 63, 63, 56 and 0, which are the characters /, /, 4 and A.
    EXPECT_EQ(Base64Encode(std::string("\xFF\xFE\x00", 3)), "//4A");
}

// Feeds raw header lines as they arrive on the connection.
THttpResponseHead HeadOf(const std::vector<std::string>& lines) {
    THttpResponseHead head;
    for (const std::string& line : lines) head.AddLine(line);
    return head;
}

// Lines are fed one at a time and the head keeps only the latest response. A new status line after
// a finished head starts afresh: the 301 with length 50 followed by a 200 gives length -1 and is
// not complete. The same rule lets a final answer replace an interim 100. Header names and the
// value Chunked are matched without regard to case.
TEST(HttpResponseHead, StatusLineLengthAndCompletion) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string statusLine;
        int code;
        // -1 stands for unknown: no length header, a value such as "12x" that is not wholly a
        // number, or a chunked body, which overrides a length that was sent.
        int64_t length;
        // Turns true only with the empty line that ends the headers; status and length can be read
        // before that.
        bool complete;
        // Follows the status code alone, so it is already true for a 200 whose headers are still
        // coming, and false for a complete 302.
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
