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
    HttpThroughTinyproxy() {
        WriteFileBytes(files_.Path() + "/DovazuVizu/file.bin", PatternBytes(kFileSize));
        site_.SiteType = stHTTP;
        site_.Host = "127.0.0.1:" + std::to_string(nginx_.Port());
        site_.ProxyServer = "127.0.0.1";
        site_.ProxyPort = proxy_.Port();
        site_.ProxyUser = "user";
        site_.ProxyPassword = "pass";
    }

    bool LoggedWithPrefix(const std::string& prefix) const {
        return host_.LoggedWithPrefix(prefix);
    }

    TTempFolder files_;
    TNginxPeer nginx_{files_.Path()};
    TTinyproxyPeer proxy_{"user", "pass"};
    FakeProtocolHost host_;
    TDMP_HTTP http_{host_};
    TOurSite site_;
};

TEST_F(HttpThroughTinyproxy, BasicCredentialsLetTheRequestThrough) {
    site_.ProxyHttpBasic = 1;
    http_.Connect(site_);
    EXPECT_EQ(http_.GetFileSize("file.bin"), kFileSize);
    TMemoryStream stream;
    http_.DownloadStream("file.bin", stream);
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), PatternBytes(kFileSize));
    EXPECT_TRUE(LoggedWithPrefix("STATUS: Connecting to 127.0.0.1."));
    std::string url = "http://" + site_.Host + "/DovazuVizu/file.bin";
    auto sent = std::find_if(host_.DebugLines.begin(), host_.DebugLines.end(),
                             [&](const std::string& line) {
                                 return line.starts_with("->> GET " + url + " HTTP/1.1\r\n");
                             });
    ASSERT_NE(sent, host_.DebugLines.end());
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
        TDMP_HTTP http(host_);
        site_.ProxyHttpBasic = c.basic;
        site_.ProxyPassword = c.password;
        http.Connect(site_);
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
            EXPECT_EQ(stream.Bytes().size(), 0u) << c.name;
        }
    }
}

}  // namespace
