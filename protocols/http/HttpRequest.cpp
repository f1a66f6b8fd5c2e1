#include "protocols/http/HttpRequest.h"

#include <cstdint>

#include "platform/Text.h"

namespace {
constexpr char kAccept[] = "Accept: text/html, */*";
constexpr char kUserAgent[] = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";
constexpr char kContentType[] = "Content-Type: text/html";
// An empty value tells the client to leave out the keep-alive header it adds for proxies.
constexpr char kNoProxyConnection[] = "Proxy-Connection:";

// Whether a request line cannot carry byte as it is: it would end the target or the line, or
// it is no text of the line's character set.
bool BreaksRequestLine(unsigned char byte) {
    return byte <= 0x20 || byte >= 0x7F;
}

// Whether a URL cannot hold byte as it is in its path: "#" would begin a fragment.
bool BreaksUrlPath(unsigned char byte) {
    return BreaksRequestLine(byte) || byte == '#';
}

// host as a URL writes it: an IPv6 address, whose colons would read as a port's, in brackets.
std::string UrlHost(const std::string& host) {
    if (host.find(':') == std::string::npos || host.starts_with('[')) return host;
    return "[" + host + "]";
}
}  // namespace

std::string RequestTarget(const THttpClientSettings& settings, const std::string& path) {
    std::string target = PercentEncoded(path, BreaksRequestLine);
    if (settings.ProxyServer.empty() || settings.Tls) return target;
    std::string port = settings.Port == 80 ? "" : ":" + std::to_string(settings.Port);
    return "http://" + UrlHost(settings.Host) + port + target;
}

std::string RequestUrl(const THttpClientSettings& settings, const std::string& path) {
    return (settings.Tls ? "https://" : "http://") + UrlHost(settings.Host) + ":" +
           std::to_string(settings.Port) + PercentEncoded(path, BreaksUrlPath);
}

const char* AllowedSchemes(const THttpClientSettings& settings) {
    if (settings.Tls) return "https";
    return settings.FollowToHttps ? "http,https" : "http";
}

std::string ProxyUrl(const THttpClientSettings& settings) {
    if (settings.ProxyServer.empty()) return "";
    return "http://" + UrlHost(settings.ProxyServer) + ":" + std::to_string(settings.ProxyPort);
}

std::vector<std::string> SiteHeaderLines() {
    return {kAccept, kUserAgent, kContentType};
}

std::vector<std::string> ProxyHeaderLines(const THttpClientSettings& settings) {
    if (settings.ProxyServer.empty()) return {};
    std::vector<std::string> lines{kNoProxyConnection};
    if (settings.ProxyBasicAuthentication) {
        lines.push_back("Proxy-Authorization: Basic " +
                        Base64Encode(settings.ProxyUsername + ":" + settings.ProxyPassword));
    }
    return lines;
}

std::string Base64Encode(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t left = bytes.size() - i;
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (left > 1) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (left > 2) group |= static_cast<uint8_t>(bytes[i + 2]);
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += left > 1 ? alphabet[(group >> 6) & 0x3F] : '=';
        out += left > 2 ? alphabet[group & 0x3F] : '=';
    }
    return out;
}
