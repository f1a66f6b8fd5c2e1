#include "protocols/http/HttpClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "platform/Pump.h"
#include "protocols/ProtocolBase.h"
#include "protocols/SocketAddress.h"
#include "protocols/TcpKeepalive.h"
#include "protocols/http/HttpBody.h"
#include "protocols/http/HttpEasySetup.h"
#include "protocols/http/HttpFailure.h"
#include "protocols/http/HttpResponseHead.h"
#include "protocols/http/HttpTransfer.h"

namespace {
using TClock = std::chrono::steady_clock;

// One request makes at most this many attempts, the first included, so it follows at most 14
// redirections.
constexpr int kAttemptMaximum = 15;

// The host part of url, empty when it cannot be told; an IPv6 address without its brackets.
std::string UrlHost(const char* url) {
    std::string host;
    CURLU* parts = curl_url();
    char* text = nullptr;
    if (parts && curl_url_set(parts, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
        host = text;
    }
    curl_free(text);
    curl_url_cleanup(parts);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

// Whether host is written as a numeric address, which needs no resolving.
bool IsAddressLiteral(const std::string& host) {
    return TSocketAddress::FromNumeric(host, 0).has_value();
}

// The URL easy goes to, or went to last.
std::string EffectiveUrl(CURL* easy) {
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : "";
}

// The host of the URL easy goes to, or went to last.
std::string EffectiveHost(CURL* easy) {
    return UrlHost(EffectiveUrl(easy).c_str());
}

}  // namespace

// What one request carries through libcurl's callbacks.
struct THttpClient::TRequest {
    TRequest(THttpClient& client, TStream* target) : Client(client), Target(target) {}

    THttpClient& Client;
    TStream* Target;                 // null for HEAD
    TResumePoint* Resume = nullptr;  // a resumed GET's version and size, kept up to date
    int64_t Offset = 0;              // the bytes Target held when a resumed GET began
    CURL* Easy = nullptr;
    TCurlList Headers;
    TCurlList ProxyHeaders;
    THttpResponseHead Head;
    bool AwaitingTunnel = false;  // the proxy's answer to CONNECT has not ended yet
    // The body of a success response to GET, which goes to Target; bodies of redirections and
    // failures are dropped.
    std::optional<THttpBody> Body;
    std::optional<TClock::time_point> LastArrival;  // once connected: when a byte last came
    std::exception_ptr Failure;                     // raised by our own code inside a callback

    int64_t Received() const { return Body ? Body->Received() : 0; }
    void EndWork() {
        if (Body) Body->EndWork();
    }
    char ErrorText[CURL_ERROR_SIZE] = {};

    // Runs step, keeping an exception for later: none may cross libcurl.
    template <class Step>
    bool Guarded(Step step) {
        if (Failure) return false;
        try {
            step();
            return true;
        } catch (...) {
            Failure = std::current_exception();
            return false;
        }
    }
};

THttpClient::THttpClient()
    : SystemCertificateFolder(DefaultCertificateFolder()), FCookies(curl_share_init()) {
    if (!FCookies) throw Exception("Cannot start the HTTP client");
    curl_share_setopt(FCookies.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

THttpClient::~THttpClient() {
    FConnection.reset();
}

int64_t THttpClient::Head(const std::string& path) {
    TRequest request(*this, nullptr);
    Perform(request, path);
    return request.Head.Success() ? request.Head.ContentLength() : -1;
}

void THttpClient::Get(const std::string& path, TStream& target, TResumePoint* resume) {
    TRequest request(*this, &target);
    request.Resume = resume;
    request.Offset = resume ? target.Position() : 0;
    Perform(request, path);
    if (request.Body) request.Body->Finish();
    if (!resume) return;
    if (auto shortfall = ShortOfTheFile(request.Offset + request.Received(), resume->TotalSize))
        throw ETransferBroken(*shortfall);
}

bool THttpClient::Connected() const {
    return FSockets.AnyOpen();
}

void THttpClient::Disconnect() {
    if (!FRequest) {
        FinishClosing(AnnounceClosing());
    } else if (!FStopRequested) {
        FStopRequested = true;
        FStopAnnounced = AnnounceClosing();
    }
}

// Runs one request to its end, following redirections, and raises what went wrong. The first
// attempt's request line carries path as given; a redirection's carries its location.
void THttpClient::Perform(TRequest& request, const std::string& path) {
    if (!FConnection) FConnection.reset(curl_multi_init());
    TCurlEasy easy = MakeEasy(request);
    std::string url = RequestUrl(Settings, path);
    std::string target = RequestTarget(Settings, path);
    for (int attempt = 1;; ++attempt) {
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy.get(), CURLOPT_REQUEST_TARGET,
                         target.empty() ? nullptr : target.c_str());
        std::optional<CURLcode> result = RunAttempt(request);
        if (!result) {
            easy.reset();
            FinishClosing(FStopAnnounced);
            if (!FStopRequested) throw ETransferBroken(StallMessage(StallSeconds));
            throw EIdClosedSocket();
        }
        char* location = nullptr;
        if (*result == CURLE_OK) curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location);
        if (!location) return CheckOutcome(request, *result);
        if (attempt == kAttemptMaximum) return;  // a redirection at the last attempt ends quietly
        url = location;
        target.clear();
    }
}

// Runs one attempt of the request; nothing when it was stopped.
std::optional<CURLcode> THttpClient::RunAttempt(TRequest& request) {
    FStopRequested = false;
    FStopAnnounced = false;
    FAnnounceConnected = false;
    FRequest = &request;
    std::optional<CURLcode> result;
    try {
        result = RunTransfer(FConnection.get(), request.Easy,
                             [this, &request] { return StopWanted() || Stalled(request); });
    } catch (...) {
        FRequest = nullptr;
        request.EndWork();
        throw;
    }
    FRequest = nullptr;
    request.EndWork();
    if (result && request.Failure) std::rethrow_exception(request.Failure);
    return result;
}

// Whether the request under way must stop: Disconnect asked for it, or the user cancelled.
bool THttpClient::StopWanted() {
    if (!FStopRequested && CancelRequested()) Disconnect();
    return FStopRequested;
}

// Whether request has waited StallSeconds for a byte since its connection was made.
bool THttpClient::Stalled(TRequest& request) const {
    if (StallSeconds <= 0 || !request.LastArrival) return false;
    return TClock::now() - *request.LastArrival >= std::chrono::seconds(StallSeconds);
}

// A transfer handle with the settings and callbacks of this client for request.
TCurlEasy THttpClient::MakeEasy(TRequest& request) {
    TCurlEasy easy(curl_easy_init());
    if (!easy) throw Exception("Cannot start an HTTP request");
    request.Easy = easy.get();
    std::vector<std::string> lines = SiteHeaderLines();
    if (request.Offset > 0) {
        std::vector<std::string> range = RangeHeaderLines(request.Offset, request.Resume->Version);
        lines.insert(lines.end(), range.begin(), range.end());
    }
    request.Headers = HeaderList(lines);
    request.ProxyHeaders = HeaderList(ProxyHeaderLines(Settings));
    THttpEasyPlan plan;
    plan.WantsBody = request.Target != nullptr;
    plan.ConnectTimeoutMs = ConnectTimeoutMs;
    plan.SystemCertificateFolder = SystemCertificateFolder;
    plan.SiteHeaders = request.Headers.get();
    plan.ProxyHeaders = request.ProxyHeaders.get();
    plan.Cookies = FCookies.get();
    plan.ErrorBuffer = request.ErrorText;
    ApplyRequestOptions(easy.get(), Settings, plan);
    SetCallbacks(easy.get(), request);
    return easy;
}

// Routes libcurl's callbacks for one request to this client.
void THttpClient::SetCallbacks(CURL* easy, TRequest& request) {
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &THttpClient::HeaderLineArrived);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &THttpClient::BodyArrived);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &THttpClient::TrafficPassed);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &request);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &THttpClient::SocketOpening);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &THttpClient::SocketClosing);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &THttpClient::RequestReady);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
}

// Raises the failure of a finished request, if it failed.
void THttpClient::CheckOutcome(const TRequest& request, CURLcode code) const {
    THttpOutcome outcome;
    outcome.Code = code;
    outcome.ErrorText = request.ErrorText;
    outcome.Head = &request.Head;
    outcome.AwaitingTunnel = request.AwaitingTunnel;
    outcome.Received = request.Received();
    outcome.Offset = request.Offset;
    outcome.CaFile = Settings.CaFile;
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        outcome.Host = EffectiveHost(request.Easy);
        curl_easy_getinfo(request.Easy, CURLINFO_SSL_VERIFYRESULT, &outcome.VerifyResult);
    }
    RaiseFailure(outcome);
}

// Takes the head of a success response to a resumed GET: a part must continue the bytes held,
// of the same version of the file; a whole file replaces them.
void THttpClient::TakeResumedHead(TRequest& request) {
    const THttpResponseHead& head = request.Head;
    TResumePoint& resume = *request.Resume;
    const THttpResumeVerdict verdict = JudgeResumedHead(head, request.Offset, resume.Version);
    if (verdict == THttpResumeVerdict::Refuse)
        throw EResumeRefused("The server's part does not continue the " +
                             std::to_string(request.Offset) + " bytes held.");
    if (verdict == THttpResumeVerdict::Replace) {
        if (request.Offset > 0) {
            if (OnStatus)
                OnStatus("The server sends the whole file; it replaces the " +
                         std::to_string(request.Offset) + " bytes held.");
            request.Target->SetSize(0);
            request.Target->SetPosition(0);
            request.Offset = 0;
        }
        resume.Version = ValidatorOf(head);
    }
    resume.TotalSize = FileSizeOf(head);
}

// Takes the body of a success response to GET.
void THttpClient::BeginBody(TRequest& request) {
    request.Body.emplace(request.Head, *request.Target, request.Offset,
                         THttpWorkEvents{OnWorkBegin, OnWork, OnWorkEnd});
}

// Reports a new connection attempt to the proxy or to the current URL's host.
void THttpClient::ReportConnecting(const TRequest& request, const curl_sockaddr& address) {
    if (!OnStatus) return;
    std::string host = Settings.ProxyServer;
    if (host.empty()) host = EffectiveHost(request.Easy);
    if (host.empty()) host = Settings.Host;
    if (!IsAddressLiteral(host)) OnStatus("Resolving hostname " + host + ".");
    OnStatus("Connecting to " + TSocketAddress(&address.addr, address.addrlen).HostText() + ".");
}

// Tells that the open connection is being closed; false when none is open.
bool THttpClient::AnnounceClosing() {
    bool open = FConnection && Connected();
    if (open && OnStatus) OnStatus("Disconnecting.");
    return open;
}

// Closes the connection, if any, and tells so when its closing was announced.
void THttpClient::FinishClosing(bool announced) {
    FConnection.reset();
    if (announced && OnStatus) OnStatus("Disconnected.");
}

// Takes one header line of a response; the head of a success response to GET starts the body.
size_t THttpClient::HeaderLineArrived(char* data, size_t size, size_t count, void* user) {
    auto& request = *static_cast<TRequest*>(user);
    size_t length = size * count;
    bool fine = request.Guarded([&] {
        request.Head.AddLine(std::string_view(data, length));
        if (request.AwaitingTunnel) {
            // The proxy's answer to CONNECT: once it lets the tunnel open, the site's follows.
            if (request.Head.Complete() && request.Head.Success()) {
                request.AwaitingTunnel = false;
                request.Head = THttpResponseHead();
            }
        } else if (request.Target && request.Head.Complete() && request.Head.Success() &&
                   !request.Body) {
            if (request.Resume) request.Client.TakeResumedHead(request);
            request.Client.BeginBody(request);
        }
    });
    return fine ? length : 0;
}

// Passes body data to the body of a success response to GET; other bodies are dropped.
size_t THttpClient::BodyArrived(char* data, size_t size, size_t count, void* user) {
    auto& request = *static_cast<TRequest*>(user);
    size_t length = size * count;
    if (request.Client.FStopRequested) return CURL_WRITEFUNC_ERROR;
    if (!request.Body) return length;
    bool fine = request.Guarded([&] { request.Body->Feed(std::string_view(data, length)); });
    return fine ? length : CURL_WRITEFUNC_ERROR;
}

// Passes the raw data sent and received on the connection to the traffic events.
int THttpClient::TrafficPassed(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& request = *static_cast<TRequest*>(user);
    THttpClient& client = request.Client;
    std::string_view text(data, size);
    const bool arrival =
        type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN || type == CURLINFO_SSL_DATA_IN;
    if (arrival && request.LastArrival) request.LastArrival = TClock::now();
    request.Guarded([&] {
        if ((type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) && client.OnSent)
            client.OnSent(text);
        if ((type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN) && client.OnReceived)
            client.OnReceived(text);
    });
    return 0;
}

// Opens the socket of a new connection and reports the attempt.
curl_socket_t THttpClient::SocketOpening(void* user, curlsocktype, curl_sockaddr* address) {
    auto& client = *static_cast<THttpClient*>(user);
    int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket < 0) return CURL_SOCKET_BAD;
    EnableKeepalive(socket);
    client.FSockets.Add(socket);
    client.FAnnounceConnected = true;
    if (!client.FRequest) return socket;
    TRequest& request = *client.FRequest;
    // A TLS site is reached through a proxy's tunnel, whose answer comes first.
    request.AwaitingTunnel =
        !client.Settings.ProxyServer.empty() && EffectiveUrl(request.Easy).starts_with("https:");
    // A failure of the report is kept by the request and raised when it ends.
    request.Guarded([&] { client.ReportConnecting(request, *address); });
    return socket;
}

// Closes a socket of this client's connections.
int THttpClient::SocketClosing(void* user, curl_socket_t socket) {
    static_cast<THttpClient*>(user)->FSockets.Remove(socket);
    return ::close(socket);
}

// Reports a newly opened connection once it is ready for the request.
int THttpClient::RequestReady(void* user, char*, char*, int, int) {
    auto& client = *static_cast<THttpClient*>(user);
    if (client.FRequest) client.FRequest->LastArrival = TClock::now();
    if (!client.FAnnounceConnected) return CURL_PREREQFUNC_OK;
    client.FAnnounceConnected = false;
    if (client.FRequest && client.OnStatus)
        client.FRequest->Guarded([&] { client.OnStatus("Connected."); });
    return CURL_PREREQFUNC_OK;
}
