// The HTTP protocol through a real tinyproxy that asks for basic credentials, in front of nginx.
#include <gtest/gtest.h>

#include <algorithm>

#include "protocols/http/ProtocolHTTP.h"
#include "tests/peers/HttpPeers.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"

namespace {

constexpr int64_t kFileSize = 5000;

class HttpThroughTinyproxy : public ::testing::Test {
  protected:
    // The members below are built before this body runs, so both ports are known here. Connect is
    // left to the tests, because they still have to choose the proxy settings and a connected
    // object would not take up later changes.
    HttpThroughTinyproxy() {
        WriteFileBytes(FFiles.Path() + "/DovazuVizu/file.bin", PatternBytes(kFileSize));
        FSite.SiteType = stHTTP;
        FSite.Host = "127.0.0.1:" + std::to_string(FNginx.Port());
        FSite.ProxyServer = "127.0.0.1";
        FSite.ProxyPort = FProxy.Port();
        FSite.ProxyUser = "user";
        FSite.ProxyPassword = "pass";
    }

    bool LoggedWithPrefix(const std::string& prefix) const {
        return FHost.LoggedWithPrefix(prefix);
    }

    // FNginx needs the path of FFiles, and FHttp needs FHost, so this order has to stay.
    TTempFolder FFiles;
    TNginxPeer FNginx{FFiles.Path()};
    TTinyproxyPeer FProxy{"user", "pass"};
    FakeProtocolHost FHost;
    TDMP_HTTP FHttp{FHost};
    TOurSite FSite;
};

TEST_F(HttpThroughTinyproxy, BasicCredentialsLetTheRequestThrough) {
    FSite.ProxyHttpBasic = 1;
    FHttp.Connect(FSite);
    EXPECT_EQ(FHttp.GetFileSize("file.bin"), kFileSize);
    TMemoryStream stream;
    FHttp.DownloadStream("file.bin", stream);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), PatternBytes(kFileSize));
    EXPECT_TRUE(LoggedWithPrefix("STATUS: Connecting to 127.0.0.1."));
    // A plain HTTP request to a proxy names the full URL in its request line, where a direct
    // request has only the path.
    std::string url = "http://" + FSite.Host + "/DovazuVizu/file.bin";
    auto sent = std::find_if(FHost.DebugLines.begin(), FHost.DebugLines.end(),
                             [&](const std::string& line) {
                                 return line.starts_with("->> GET " + url + " HTTP/1.1\r\n");
                             });
    // Without this stop a missing request would make the next check dereference the end iterator.
    ASSERT_NE(sent, FHost.DebugLines.end());
    // The header is looked for in the same log entry as the request line, which proves that the
    // GET itself carried it.
    EXPECT_NE(sent->find("\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos)
        << *sent;
}

TEST_F(HttpThroughTinyproxy, RefusedCredentialsFailWithTheProxysStatusLine) {
    struct Case {
        const char* name;
        uint8_t basic;
        std::string password;
        const char* statusLine;  // tinyproxy refuses wrong credentials with 401
    } cases[] = {{"flag not set", 0, "pass", "HTTP/1.0 407 Proxy Authentication Required"},
                 {"wrong password", 1, "wrong", "HTTP/1.0 401 Unauthorized"}};
    for (const Case& c : cases) {
        // Each case needs a new object, since Connect on one that is already configured changes
        // nothing.
        TDMP_HTTP http(FHost);
        FSite.ProxyHttpBasic = c.basic;
        FSite.ProxyPassword = c.password;
        http.Connect(FSite);
        // HEAD and GET run one after the other on the same object, so the first refusal must not
        // alter how the second request fails.
        for (bool head : {true, false}) {
            TMemoryStream stream;
            EXPECT_EQ(ErrorOf([&] {
                          if (head)
                              http.GetFileSize("file.bin");
                          else
                              http.DownloadStream("file.bin", stream);
                      }),
                      c.statusLine)
                << c.name;
            // For the GET this shows that the proxy's own error page does not end up in the
            // target; for the HEAD the stream is never passed on.
            EXPECT_EQ(stream.Bytes().size(), 0u) << c.name;
        }
    }
}

}  // namespace
