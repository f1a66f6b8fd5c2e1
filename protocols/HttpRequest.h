#pragma once
// The pure pieces of an HTTP request: the URL asked for and the header lines the client adds.
#include <string>
#include <vector>

// Where requests go and how the proxy, if any, is reached.
struct THttpClientSettings {
    std::string Host;
    int Port = 80;
    std::string ProxyServer;  // empty: no proxy
    int ProxyPort = 0;
    std::string ProxyUsername;
    std::string ProxyPassword;
    bool ProxyBasicAuthentication = false;
};

// "http://host:port" followed by path, with blanks, controls and 8-bit bytes percent-encoded.
std::string RequestUrl(const std::string& host, int port, const std::string& path);

// "http://server:port" of the proxy, empty when no proxy is set.
std::string ProxyUrl(const THttpClientSettings& settings);

// The header lines sent with every request besides Host and Cookie, which the client adds.
std::vector<std::string> RequestHeaderLines(const THttpClientSettings& settings);

// Standard base64 of bytes, with padding.
std::string Base64Encode(const std::string& bytes);
