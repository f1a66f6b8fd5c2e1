#pragma once
// The libcurl options of one request of the HTTP client: scheme, proxy and certificate rules,
// header lists and the limits of its connection. The callbacks are the client's own business.
#include <curl/curl.h>

#include <string>
#include <vector>

#include "protocols/http/CurlHandles.h"
#include "protocols/http/HttpRequest.h"

// What a request's options are made of besides the client's settings.
struct THttpEasyPlan {
    bool WantsBody = true;  // GET; false for HEAD
    long ConnectTimeoutMs = 120000;
    std::string SystemCertificateFolder;  // kept trusted beside a CaFile
    curl_slist* SiteHeaders = nullptr;
    curl_slist* ProxyHeaders = nullptr;
    CURLSH* Cookies = nullptr;
    char* ErrorBuffer = nullptr;  // CURL_ERROR_SIZE bytes
};

// Sets every option of easy that the settings and plan decide.
void ApplyRequestOptions(CURL* easy, const THttpClientSettings& settings,
                         const THttpEasyPlan& plan);

// A libcurl header list of lines.
TCurlList HeaderList(const std::vector<std::string>& lines);

// The folder of the system's certificates that libcurl was built to trust.
std::string DefaultCertificateFolder();
