#pragma once
// The pure pieces of an HTTP request: the URL asked for, the target its request line carries,
// the header lines the client adds and the schemes it may speak.
#include <string>
#include <vector>

// Where requests go and how the proxy, if any, is reached.
struct THttpClientSettings {
    std::string Host;  // a name or an address; an IPv6 address without brackets
    int Port = 80;
    std::string ProxyServer;  // empty: no proxy
    int ProxyPort = 0;
    std::string ProxyUsername;
    std::string ProxyPassword;
    bool ProxyBasicAuthentication = false;
    bool Tls = false;            // the site is reached over TLS: https://
    bool FollowToHttps = false;  // a plain site's redirection to https:// is followed
    std::string CaFile;          // a PEM bundle trusted besides the system's certificates
};

// The target of the request line for path, byte for byte as given (dot segments, "#", "?" and
// "%" included) but for blanks, controls and 8-bit bytes, which are percent-encoded. Through a
// proxy, unless over TLS (whose requests pass the proxy in a tunnel): "http://", the host, ":"
// and the port unless it is 80, then the path.
std::string RequestTarget(const THttpClientSettings& settings, const std::string& path);

// "http://host:port" ("https://" over TLS) followed by path as a URL names it: encoded as by
// RequestTarget, and "#" too, so that it stays part of the path. It gives the Host header, the
// cookies' path and the base of a relative redirection; the request line carries RequestTarget.
std::string RequestUrl(const THttpClientSettings& settings, const std::string& path);

// The schemes a request may use, for libcurl: "https" for a TLS site (never down to plain HTTP),
// "http,https" for a plain one that may follow redirections to https, else "http".
const char* AllowedSchemes(const THttpClientSettings& settings);

// "http://server:port" of the proxy, empty when no proxy is set. URLs write an IPv6 address
// in brackets.
std::string ProxyUrl(const THttpClientSettings& settings);

// The header lines sent to the site with every request besides Host and Cookie, which the
// client adds.
std::vector<std::string> SiteHeaderLines();

// The header lines for the proxy, if one is set: in the request itself for plain HTTP, in the
// tunnel's CONNECT for TLS (so that the site never sees the proxy's credentials).
std::vector<std::string> ProxyHeaderLines(const THttpClientSettings& settings);

// Standard base64 of bytes, with padding.
std::string Base64Encode(const std::string& bytes);
