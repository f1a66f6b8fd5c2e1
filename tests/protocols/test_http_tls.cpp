// The HTTP protocol over TLS against a real nginx whose certificate comes from a private
// authority made by the test: downloads with the authority added by CaFile, refusals of what
// cannot be verified, the system's certificates still trusted beside CaFile, redirections from
// http to https, and the tunnel through tinyproxy.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

#include "protocols/http/ProtocolHTTP.h"
#include "tests/peers/HttpPeers.h"
#include "tests/support/Bytes.h"
#include "tests/support/Expect.h"
#include "tests/support/FakeProtocolHost.h"

namespace {

constexpr int64_t kFileSize = 300000;

class HttpOverTls : public ::testing::Test {
  protected:
    HttpOverTls() {
        WriteFileBytes(FFiles.Path() + "/DovazuVizu/file.bin", PatternBytes(kFileSize));
    }

    // An HTTP site on Host host with the given options.
    std::unique_ptr<TDMP_HTTP> Connected(const std::string& hostPort, TProtocolOptions options) {
        auto http = std::make_unique<TDMP_HTTP>(FHost, options);
        TOurSite site;
        site.SiteType = stHTTP;
        site.Host = hostPort;
        http->Connect(site);
        return http;
    }
    std::string TlsHost() const { return "https://127.0.0.1:" + std::to_string(FNginx.TlsPort()); }
    static TProtocolOptions Trusting(const TPrivateCa& ca) {
        TProtocolOptions options;
        options.CaFile = ca.CaFile();
        return options;
    }
    // The TLS site through proxy, with its credentials.
    TOurSite ThroughProxy(const TTinyproxyPeer& proxy) const {
        TOurSite site;
        site.Host = TlsHost();
        site.ProxyServer = "127.0.0.1";
        site.ProxyPort = proxy.Port();
        site.ProxyUser = "user";
        site.ProxyPassword = "pass";
        site.ProxyHttpBasic = 1;
        return site;
    }
    // The body of file.bin as http fetches it.
    static std::string Fetch(TDM_Protocol& http) {
        TMemoryStream stream;
        http.DownloadStream("file.bin", stream);
        return {stream.Bytes().begin(), stream.Bytes().end()};
    }

    TTempFolder FFiles;
    TPrivateCa FCa;
    TNginxTlsPeer FNginx{FFiles.Path(), FCa};
    FakeProtocolHost FHost;
};

TEST_F(HttpOverTls, DownloadsByteExactWithTheAuthorityAddedByCaFile) {
    auto http = Connected(TlsHost(), Trusting(FCa));
    TTempFolder local;
    EXPECT_EQ(http->GetFileSize("file.bin"), kFileSize);
    http->DownloadFile("file.bin", local.Path() + "/file.bin");
    std::ifstream in(local.Path() + "/file.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), PatternBytes(kFileSize));
    EXPECT_EQ(FHost.Events.front(), "begin " + std::to_string(kFileSize));
    EXPECT_EQ(FHost.Events.back(), "end");
    // The debug list holds the requests and the HEAD's response as text, never the TLS records.
    EXPECT_TRUE(FHost.Logged("<<- HTTP/1.1 200 OK\r\n"));
    for (const std::string& line : FHost.DebugLines) {
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
            return c >= 0x20 || c == '\r' || c == '\n';
        })) << line;
    }
    auto request = std::find_if(FHost.DebugLines.begin(), FHost.DebugLines.end(),
                                [](const std::string& l) { return l.starts_with("->> GET "); });
    ASSERT_NE(request, FHost.DebugLines.end());
    EXPECT_TRUE(request->starts_with("->> GET /DovazuVizu/file.bin HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(FNginx.TlsPort()) + "\r\n"))
        << *request;
}

TEST_F(HttpOverTls, CertificatesThatCannotBeVerifiedAreRefusedWithTheHostAndTheReason) {
    TPrivateCa stranger("another authority");
    const std::string unknownIssuer =
        "The certificate of 127.0.0.1 cannot be trusted: it was issued by an authority that is "
        "not trusted here. (SSL certificate problem: unable to get local issuer certificate)";
    const struct {
        const char* name;
        std::string hostPort;
        TProtocolOptions options;
        std::string message;
    } cases[] = {
        {"system's certificates only", TlsHost(), {}, unknownIssuer},
        {"another authority's file", TlsHost(), Trusting(stranger), unknownIssuer},
        {"name not in the certificate", "https://localhost:" + std::to_string(FNginx.TlsPort()),
         Trusting(FCa),
         "The certificate of localhost cannot be trusted: it was issued for another host name. "
         "(SSL: no alternative certificate subject name matches target host name 'localhost')"},
    };
    for (const auto& c : cases) {
        auto http = Connected(c.hostPort, c.options);
        EXPECT_EQ(ErrorOf([&] { http->GetFileSize("file.bin"); }), c.message) << c.name;
        EXPECT_EQ(ErrorOf([&] { Fetch(*http); }), c.message) << c.name;
    }
}

// The system's certificates stand in here for a folder the test controls.
TEST_F(HttpOverTls, CaFileAddsToTheSystemsCertificatesWithoutReplacingThem) {
    TPrivateCa system("system authority");
    RunQuietly("openssl rehash '" + system.Folder() + "'");
    TNginxTlsPeer systemSigned(FFiles.Path(), system);
    for (int port : {systemSigned.TlsPort(), FNginx.TlsPort()}) {
        auto http = Connected("https://127.0.0.1:" + std::to_string(port), Trusting(FCa));
        http->HttpClient.SystemCertificateFolder = system.Folder();
        EXPECT_EQ(Fetch(*http), PatternBytes(kFileSize)) << port;
    }
}

TEST_F(HttpOverTls, RedirectionFromHttpToHttpsIsFollowedOnlyWithTheOption) {
    const std::string plainHost = "127.0.0.1:" + std::to_string(FNginx.Port());
    auto refused = Connected(plainHost, Trusting(FCa));
    EXPECT_EQ(ErrorOf([&] { Fetch(*refused); }), "IOHandler value is not valid");

    TProtocolOptions options = Trusting(FCa);
    options.Https = true;
    auto followed = Connected(plainHost, options);
    EXPECT_EQ(Fetch(*followed), PatternBytes(kFileSize));
}

TEST_F(HttpOverTls, ThroughAProxyTheCredentialsGoToTheProxyOnly) {
    TTinyproxyPeer proxy("user", "pass");
    auto http = std::make_unique<TDMP_HTTP>(FHost, Trusting(FCa));
    TOurSite site = ThroughProxy(proxy);
    http->Connect(site);
    TMemoryStream stream;
    http->DownloadStream("echo/headers", stream);
    const std::string echoed =
        "host=127.0.0.1:" + std::to_string(FNginx.TlsPort()) + "|auth=|proxyauth=";
    EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), echoed);
    // The proxy's answer to CONNECT starts no work cycle: the site's response does.
    EXPECT_EQ(FHost.Events.front(), "begin " + std::to_string(echoed.size()));
    auto connect = std::find_if(FHost.DebugLines.begin(), FHost.DebugLines.end(),
                                [](const std::string& l) { return l.starts_with("->> CONNECT "); });
    ASSERT_NE(connect, FHost.DebugLines.end());
    EXPECT_NE(connect->find("\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos)
        << *connect;

    // A refusal of the tunnel is told by the proxy's status line, as for plain HTTP.
    site.ProxyPassword = "wrong";
    TDMP_HTTP refused(FHost, Trusting(FCa));
    refused.Connect(site);
    EXPECT_EQ(ErrorOf([&] { Fetch(refused); }), "HTTP/1.0 401 Unauthorized");
}

// Sets an environment variable for the life of the object, as the user's shell may have.
class TEnvironmentSetting {
  public:
    TEnvironmentSetting(const char* name, const char* value) : FName(name) {
        ::setenv(name, value, 1);
    }
    ~TEnvironmentSetting() { ::unsetenv(FName); }
    TEnvironmentSetting(const TEnvironmentSetting&) = delete;
    TEnvironmentSetting& operator=(const TEnvironmentSetting&) = delete;

  private:
    const char* FName;
};

// The site record alone decides the route: no_proxy does not skip the proxy it names, and a
// proxy of the environment is not taken for a site that names none.
TEST_F(HttpOverTls, TheSiteRecordDecidesTheRouteWhateverTheEnvironmentSays) {
    TTinyproxyPeer proxy("user", "pass");
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    TEnvironmentSetting settings[] = {{"no_proxy", "*"},
                                      {"NO_PROXY", "127.0.0.1"},
                                      {"https_proxy", unreachable.c_str()},
                                      {"HTTPS_PROXY", unreachable.c_str()},
                                      {"http_proxy", unreachable.c_str()}};
    TOurSite site = ThroughProxy(proxy);
    TDMP_HTTP proxied(FHost, Trusting(FCa));
    proxied.Connect(site);
    EXPECT_EQ(Fetch(proxied), PatternBytes(kFileSize));
    EXPECT_TRUE(std::any_of(FHost.DebugLines.begin(), FHost.DebugLines.end(),
                            [](const std::string& l) { return l.starts_with("->> CONNECT "); }));

    site.ProxyServer.clear();
    FakeProtocolHost directHost;
    TDMP_HTTP direct(directHost, Trusting(FCa));
    direct.Connect(site);
    EXPECT_EQ(Fetch(direct), PatternBytes(kFileSize));
    EXPECT_FALSE(std::any_of(directHost.DebugLines.begin(), directHost.DebugLines.end(),
                             [](const std::string& l) { return l.starts_with("->> CONNECT "); }));
}

}  // namespace
