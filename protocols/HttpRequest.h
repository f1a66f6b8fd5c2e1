#pragma once
// The pure pieces of an HTTP request: the URL asked for, the target its request line carries
// and the header lines the client adds.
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

// The target of the request line for path, byte for byte as given (dot segments, "#", "?" and
// "%" included) but for blanks, controls and 8-bit bytes, which are percent-encoded. Through a
// proxy: "http://", the host, ":" and the port unless it is 80, then the path.
std::string RequestTarget(const THttpClientSettings& settings, const std::string& path);

// "http://host:port" followed by path as a URL names it: encoded as by RequestTarget, and "#"
// too, so that it stays part of the path. It gives the Host header, the cookies' path and
// the base of a relative redirection; the request line carries RequestTarget.
std::string RequestUrl(const std::string& host, int port, const std::string& path);

// "http://server:port" of the proxy, empty when no proxy is set.
std::string ProxyUrl(const THttpClientSettings& settings);

// The header lines sent with every request besides Host and Cookie, which the client adds.
std::vector<std::string> RequestHeaderLines(const THttpClientSettings& settings);

// Standard base64 of bytes, with padding.
std::string Base64Encode(const std::string& bytes);
