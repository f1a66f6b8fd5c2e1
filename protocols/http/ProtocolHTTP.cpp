#include "protocols/http/ProtocolHTTP.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "platform/DebugPrefixes.h"

namespace {
// The scheme prefix of a Host reached over TLS, in any case of letters.
const std::string kHttpsPrefix = "https://";

// Whether host is written https://host[:port]; if so, the prefix is taken off it.
bool TakeHttpsPrefix(std::string& host) {
    if (host.size() < kHttpsPrefix.size() ||
        ::strncasecmp(host.c_str(), kHttpsPrefix.c_str(), kHttpsPrefix.size()) != 0)
        return false;
    host.erase(0, kHttpsPrefix.size());
    return true;
}
}  // namespace

TDMP_HTTP::TDMP_HTTP(IProtocolHost& host, const TProtocolOptions& options)
    : TDM_Protocol(host), FOptions(options) {
    HttpClient.OnStatus = [this](const std::string& text) { HttpClientStatus(text); };
    HttpClient.OnWorkBegin = [this](int64_t total) { HttpClientWorkBegin(total); };
    HttpClient.OnWork = [this](int64_t done) { HttpClientWork(done); };
    HttpClient.OnWorkEnd = [this] { HttpClientWorkEnd(); };
    HttpClient.OnReceived = [this](std::string_view data) { IdLogEventHTTPReceived(data); };
    HttpClient.OnSent = [this](std::string_view data) { IdLogEventHTTPSent(data); };
    HttpClient.StallSeconds = options.StallSeconds;
    if (options.ConnectSeconds > 0) HttpClient.ConnectTimeoutMs = options.ConnectSeconds * 1000L;
}

void TDMP_HTTP::Connect(const TOurSite& site) {
    if (Configured) return;
    THttpClientSettings settings;
    std::string hostPort = site.Host;
    settings.Tls = TakeHttpsPrefix(hostPort);
    SplitHostPort(hostPort, settings.Tls ? 443 : 80, settings.Host, settings.Port);
    settings.FollowToHttps = FOptions.Https;
    settings.CaFile = FOptions.CaFile;
    settings.ProxyServer = site.ProxyServer;
    settings.ProxyPort = site.ProxyPort;
    settings.ProxyUsername = site.ProxyUser;
    settings.ProxyPassword = site.ProxyPassword;
    settings.ProxyBasicAuthentication = site.ProxyHttpBasic != 0;
    HttpClient.Settings = settings;
    Configured = true;
}

void TDMP_HTTP::Disconnect() {
    Configured = false;
    HttpClient.Disconnect();
}

void TDMP_HTTP::Abort() {
    Disconnect();
}

int64_t TDMP_HTTP::GetFileSize(const std::string& fileName) {
    return HttpClient.Head(RemotePath(fileName));
}

void TDMP_HTTP::DownloadFile(const std::string& fileName, const std::string& localPath) {
    std::unique_ptr<TNewFile> file = Host.CreateLocalFile(localPath, false);
    ReceiveBody(fileName, file->Stream());
}

void TDMP_HTTP::DownloadStream(const std::string& fileName, TStream& stream) {
    ReceiveBody(fileName, stream);
    stream.SetPosition(0);
}

void TDMP_HTTP::DownloadResumable(const std::string& fileName, TStream& target,
                                  TResumePoint& point) {
    if (target.Size() > 0 && point.Version.empty())
        StartOver(target, "the server named no version of the file to continue");
    target.Seek(0, TSeekOrigin::soEnd);
    try {
        ReceiveBody(fileName, target, &point);
    } catch (const EResumeRefused& refusal) {
        StartOver(target, refusal.what());
        ReceiveBody(fileName, target, &point);
    }
}

std::string TDMP_HTTP::RemotePath(const std::string& fileName) {
    std::string directory = Host.ProductDirectory("/");
    return directory.empty() ? "/" + fileName : "/" + directory + "/" + fileName;
}

// GETs fileName into target (resumed when resume is given) with the received data kept out of
// the debug list.
void TDMP_HTTP::ReceiveBody(const std::string& fileName, TStream& target, TResumePoint* resume) {
    ReceivingBody = true;
    try {
        HttpClient.Get(RemotePath(fileName), target, resume);
    } catch (...) {
        ReceivingBody = false;
        throw;
    }
    ReceivingBody = false;
}

// Drops the bytes target holds, for reason, so that the file comes whole.
void TDMP_HTTP::StartOver(TStream& target, const std::string& reason) {
    HttpClientStatus("Starting over: " + reason);
    target.SetSize(0);
    target.SetPosition(0);
}

// Shows a status text of the client in the debug list.
void TDMP_HTTP::HttpClientStatus(const std::string& text) {
    Host.AddDebugLines(kStatusPrefix, text);
}

// Marks the transfer active and starts the window's progress.
void TDMP_HTTP::HttpClientWorkBegin(int64_t total) {
    TransferActive = true;
    Host.ProgressBegin(total);
}

// Shows the bytes received so far.
void TDMP_HTTP::HttpClientWork(int64_t done) {
    Host.ProgressUpdate(done);
}

// Ends the window's progress and the active transfer.
void TDMP_HTTP::HttpClientWorkEnd() {
    Host.ProgressEnd();
    TransferActive = false;
}

// Logs received data, except a download's, which is the file itself.
void TDMP_HTTP::IdLogEventHTTPReceived(std::string_view data) {
    if (!ReceivingBody) Host.AddDebugLines(kReceivedPrefix, std::string(data));
}

// Logs sent data; the window masks proxy credentials.
void TDMP_HTTP::IdLogEventHTTPSent(std::string_view data) {
    Host.AddDebugLines(kSentPrefix, std::string(data));
}
