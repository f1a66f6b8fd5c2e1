#include "protocols/http/HttpEasySetup.h"

#include "platform/Exception.h"

namespace {
// Large reads keep a fast body from costing a callback and a write per few kilobytes.
constexpr long kReceiveBufferBytes = 256 * 1024;
// How long a name's first address is tried alone before one of the other family joins it.
constexpr long kHappyEyeballsHeadStartMs = 250;

// Verifies every site certificate and its name, against the system's certificates and the
// settings' CaFile besides them.
void TrustCertificates(CURL* easy, const THttpClientSettings& settings,
                       const std::string& systemFolder) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.CaFile.empty()) return;  // libcurl's own bundle and folder: the system's
    // The file takes the bundle's place; the system's certificates stay trusted by folder.
    curl_easy_setopt(easy, CURLOPT_CAINFO, settings.CaFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, systemFolder.c_str());
}

// The proxy the site record names, and no other: libcurl would otherwise take one from, or skip
// it for hosts in, the environment (http_proxy, no_proxy and their kin).
void RouteAsTheSiteSays(CURL* easy, const THttpClientSettings& settings) {
    curl_easy_setopt(easy, CURLOPT_PROXY, ProxyUrl(settings).c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
}
}  // namespace

void ApplyRequestOptions(CURL* e, const THttpClientSettings& settings, const THttpEasyPlan& plan) {
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, AllowedSchemes(settings));
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // Redirections are followed by the client, so that a location replaces the first request's
    // target.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOBODY, plan.WantsBody ? 0L : 1L);
    // Chunks reach the body callback as sent, so that each can be reported on its own; a
    // content coding is undone by the client too, which counts the bytes as they arrive.
    curl_easy_setopt(e, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, plan.SiteHeaders);
    // Proxy headers go to the proxy only: with the request of plain HTTP, or in the CONNECT of
    // a tunnel for TLS, never through the tunnel to the site.
    curl_easy_setopt(e, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(e, CURLOPT_PROXYHEADER, plan.ProxyHeaders);
    RouteAsTheSiteSays(e, settings);
    curl_easy_setopt(e, CURLOPT_SHARE, plan.Cookies);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, plan.ConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, kHappyEyeballsHeadStartMs);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A stopped name lookup is left to its thread instead of being waited for.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, plan.ErrorBuffer);
    TrustCertificates(e, settings, plan.SystemCertificateFolder);
}

TCurlList HeaderList(const std::vector<std::string>& lines) {
    TCurlList list;
    for (const std::string& line : lines) {
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (!longer) throw Exception("Out of memory");
        list.release();
        list.reset(longer);
    }
    return list;
}

std::string DefaultCertificateFolder() {
    TCurlEasy probe(curl_easy_init());
    char* folder = nullptr;
    if (probe) curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &folder);
    return folder ? folder : "/etc/ssl/certs";
}
