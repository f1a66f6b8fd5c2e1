#include "protocols/http/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

#include "protocols/http/HttpChunkDecoder.h"
#include "protocols/http/HttpResponseHead.h"
#include "protocols/http/HttpTlsFailure.h"
#include "protocols/http/HttpTransfer.h"
#include "protocols/ProtocolBase.h"
#include "platform/Pump.h"

namespace {
// One request makes at most this many attempts, the first included, so it follows at most 14
// redirections.
constexpr int kAttemptMaximum = 15;
// The status codes of a part of a file, and of a range the file does not have.
constexpr int kPartialContent = 206;
constexpr int kRangeNotSatisfiable = 416;
// Large reads keep a fast body from costing a callback and a write per few kilobytes.
constexpr long kReceiveBufferBytes = 256 * 1024;

// The host part of url, empty when it cannot be told.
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
    return host;
}

// Whether host is written as a numeric address, which needs no resolving.
bool IsAddressLiteral(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The numeric text of a socket address.
std::string AddressText(const curl_sockaddr& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = address.family == AF_INET6
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(&address.addr)->sin6_addr)
                          : static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(&address.addr)->sin_addr);
    inet_ntop(address.family, raw, text, sizeof text);
    return text;
}

// The inode of the open descriptor fd, 0 when it is not open.
ino_t InodeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// Whether the socket descriptor and inode of open still name an open socket.
bool StillOpen(const std::pair<const curl_socket_t, ino_t>& open) {
    return InodeOf(open.first) == open.second;
}

// The folder of the system's certificates that libcurl was built to trust.
std::string DefaultCertificateFolder() {
    TCurlEasy probe(curl_easy_init());
    char* folder = nullptr;
    if (probe) curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &folder);
    return folder ? folder : "/etc/ssl/certs";
}

// A libcurl header list of lines.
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

// The validator a resumed request names in If-Range: the response's ETag unless it is a weak one
// (which If-Range may not carry), else its Last-Modified; empty when it has neither.
std::string ValidatorOf(const THttpResponseHead& head) {
    if (!head.ETag().empty() && !head.ETag().starts_with("W/")) return head.ETag();
    return head.LastModified();
}

// Whether a response names another version of the file than validator: the server did not
// heed If-Range.
bool NamesAnotherVersion(const THttpResponseHead& head, const std::string& validator) {
    const bool isETag = validator.starts_with("\"");
    const std::string& named = isETag ? head.ETag() : head.LastModified();
    return !named.empty() && named != validator;
}

// The headers that ask for the rest of a file after the offset bytes held, while it is the
// version validator names.
std::vector<std::string> RangeHeaderLines(int64_t offset, const std::string& validator) {
    return {"Range: bytes=" + std::to_string(offset) + "-", "If-Range: " + validator};
}

// The message of a body that ended before the end its response announced.
std::string ShortBodyMessage(int64_t received, int64_t announced) {
    std::string amount = std::to_string(received);
    if (announced >= 0) amount += " of " + std::to_string(announced);
    return "The connection closed after " + amount +
           " bytes of the response body; the download is incomplete.";
}

// offset + length, or the largest count when the sum would not fit: a server may announce any
// length.
int64_t CappedSum(int64_t offset, int64_t length) {
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    return length > kLargest - offset ? kLargest : offset + length;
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
    bool BodyWanted = false;      // the body of a success response to GET, which goes to Target
    std::optional<THttpChunkDecoder> Chunks;  // the coding of a chunked body
    bool Working = false;                     // a work cycle has begun and not yet ended
    int64_t CycleDone = 0;                    // body bytes received in this work cycle
    int64_t Received = 0;                     // body bytes received in all
    std::exception_ptr Failure;               // raised by our own code inside a callback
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
    : SystemCertificateFolder(DefaultCertificateFolder()), cookies_(curl_share_init()) {
    if (!cookies_) throw Exception("Cannot start the HTTP client");
    curl_share_setopt(cookies_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

THttpClient::~THttpClient() {
    connection_.reset();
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
    if (resume) CheckResumedEnd(request);
}

bool THttpClient::Connected() const {
    return std::any_of(sockets_.begin(), sockets_.end(), StillOpen);
}

void THttpClient::Disconnect() {
    if (!request_) {
        FinishClosing(AnnounceClosing());
    } else if (!stopRequested_) {
        stopRequested_ = true;
        stopAnnounced_ = AnnounceClosing();
    }
}

// Runs one request to its end, following redirections, and raises what went wrong. The first
// attempt's request line carries path as given; a redirection's carries its location.
void THttpClient::Perform(TRequest& request, const std::string& path) {
    if (!connection_) connection_.reset(curl_multi_init());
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
            FinishClosing(stopAnnounced_);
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
    stopRequested_ = false;
    stopAnnounced_ = false;
    announceConnected_ = false;
    request_ = &request;
    std::optional<CURLcode> result;
    try {
        result = RunTransfer(connection_.get(), request.Easy, [this] { return StopWanted(); });
    } catch (...) {
        request_ = nullptr;
        EndWork(request);
        throw;
    }
    request_ = nullptr;
    EndWork(request);
    if (result && request.Failure) std::rethrow_exception(request.Failure);
    return result;
}

// Whether the request under way must stop: Disconnect asked for it, or the user cancelled.
bool THttpClient::StopWanted() {
    if (!stopRequested_ && CancelRequested()) Disconnect();
    return stopRequested_;
}

// The text libcurl gave for a failed transfer.
std::string THttpClient::ErrorMessage(const TRequest& request, CURLcode code) {
    return request.ErrorText[0] ? request.ErrorText : curl_easy_strerror(code);
}

// A transfer handle with the settings and callbacks of this client for request.
TCurlEasy THttpClient::MakeEasy(TRequest& request) {
    TCurlEasy easy(curl_easy_init());
    if (!easy) throw Exception("Cannot start an HTTP request");
    CURL* e = easy.get();
    request.Easy = e;
    std::vector<std::string> lines = SiteHeaderLines();
    if (request.Offset > 0) {
        std::vector<std::string> range = RangeHeaderLines(request.Offset, request.Resume->Version);
        lines.insert(lines.end(), range.begin(), range.end());
    }
    request.Headers = HeaderList(lines);
    request.ProxyHeaders = HeaderList(ProxyHeaderLines(Settings));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, AllowedSchemes(Settings));
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // Redirections are followed here, so that a location replaces the first request's target.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOBODY, request.Target ? 0L : 1L);
    // Chunks reach the body callback as sent, so that each can be reported on its own.
    curl_easy_setopt(e, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, request.Headers.get());
    // Proxy headers go to the proxy only: with the request of plain HTTP, or in the CONNECT of
    // a tunnel for TLS, never through the tunnel to the site.
    curl_easy_setopt(e, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(e, CURLOPT_PROXYHEADER, request.ProxyHeaders.get());
    curl_easy_setopt(e, CURLOPT_PROXY, ProxyUrl(Settings).c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, cookies_.get());
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A stopped name lookup is left to its thread instead of being waited for.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, request.ErrorText);
    TrustCertificates(e);
    SetCallbacks(e, request);
    return easy;
}

// Verifies every site certificate and its name, against the system's certificates and the
// settings' CaFile besides them.
void THttpClient::TrustCertificates(CURL* easy) const {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (Settings.CaFile.empty()) return;  // libcurl's own bundle and folder: the system's
    // The file takes the bundle's place; the system's certificates stay trusted by folder.
    curl_easy_setopt(easy, CURLOPT_CAINFO, Settings.CaFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, SystemCertificateFolder.c_str());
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
    // A proxy that refused the tunnel is told by its status line, as for plain HTTP.
    if (code != CURLE_OK && request.AwaitingTunnel && request.Head.Complete())
        throw Exception(request.Head.StatusLine());
    switch (code) {
        case CURLE_OK:
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            throw Exception("IOHandler value is not valid");  // a scheme not allowed here
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verifyResult = 0;
            curl_easy_getinfo(request.Easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            throw Exception(CertificateFailureMessage(EffectiveHost(request.Easy), verifyResult,
                                                      request.ErrorText));
        }
        case CURLE_SSL_CACERT_BADFILE:
            throw Exception("Cannot read the certificates of CaFile " + Settings.CaFile + ": " +
                            request.ErrorText);
        case CURLE_OPERATION_TIMEDOUT:
            // The only time limit set is the connect's.
            throw EConnectFailed("Connect timed out.");
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            throw EConnectFailed(ErrorMessage(request, code));
        case CURLE_PARTIAL_FILE:
            throw ETransferBroken(ShortBodyMessage(request.Received, request.Head.ContentLength()));
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            throw ETransferBroken(ErrorMessage(request, code));
        default:
            throw Exception(ErrorMessage(request, code));
    }
    if (request.Offset > 0 && request.Head.StatusCode() == kRangeNotSatisfiable)
        throw EResumeRefused("The server has no bytes after the " + std::to_string(request.Offset) +
                             " held.");
    if (!request.Head.Success()) throw Exception(request.Head.StatusLine());
}

// Takes the head of a success response to a resumed GET: a part must continue the bytes held,
// of the same version of the file; a whole file replaces them.
void THttpClient::TakeResumedHead(TRequest& request) {
    const THttpResponseHead& head = request.Head;
    TResumePoint& resume = *request.Resume;
    if (head.StatusCode() == kPartialContent) {
        if (request.Offset == 0 || head.RangeFirst() != request.Offset ||
            NamesAnotherVersion(head, resume.Version)) {
            throw EResumeRefused("The server's part does not continue the " +
                                 std::to_string(request.Offset) + " bytes held.");
        }
        resume.TotalSize = head.RangeLength();
        return;
    }
    if (request.Offset > 0) {
        if (OnStatus)
            OnStatus("The server sends the whole file; it replaces the " +
                     std::to_string(request.Offset) + " bytes held.");
        request.Target->SetSize(0);
        request.Target->SetPosition(0);
        request.Offset = 0;
    }
    resume.Version = ValidatorOf(head);
    resume.TotalSize = head.ContentLength();
}

// Raises ETransferBroken when a resumed GET that ended well leaves the bytes held short of (or
// past) the file's known size: a server may send less of the file than the rest asked for.
void THttpClient::CheckResumedEnd(const TRequest& request) const {
    const int64_t total = request.Resume->TotalSize;
    const int64_t held = request.Offset + request.Received;
    if (total < 0 || held == total) return;
    throw ETransferBroken("The server's part ends at byte " + std::to_string(held) +
                          " of a file of " + std::to_string(total) + " bytes.");
}

// Takes the body of a success response to GET: as one work cycle, or one per chunk.
void THttpClient::BeginBody(TRequest& request) {
    request.BodyWanted = true;
    if (!request.Head.Chunked()) {
        // A part counts as the rest of the whole file.
        const int64_t length = request.Head.ContentLength();
        BeginWork(request, length < 0 ? 0 : CappedSum(request.Offset, length));
        return;
    }
    THttpChunkDecoder& chunks = request.Chunks.emplace();
    chunks.OnChunkBegin = [this, &request](int64_t size) { BeginWork(request, size); };
    chunks.OnChunkData = [this, &request](std::string_view data) { Deliver(request, data); };
    chunks.OnChunkEnd = [this, &request] { EndWork(request); };
}

// Starts a work cycle of total bytes of the body.
void THttpClient::BeginWork(TRequest& request, int64_t total) {
    request.Working = true;
    request.CycleDone = 0;
    if (OnWorkBegin) OnWorkBegin(total);
}

// Writes body data to the target and reports the work cycle's count.
void THttpClient::Deliver(TRequest& request, std::string_view data) {
    request.Target->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    request.Received += static_cast<int64_t>(data.size());
    request.CycleDone += static_cast<int64_t>(data.size());
    if (OnWork) OnWork((request.Chunks ? 0 : request.Offset) + request.CycleDone);
}

// Ends the work cycle, if one is under way.
void THttpClient::EndWork(TRequest& request) {
    if (!request.Working) return;
    request.Working = false;
    if (OnWorkEnd) OnWorkEnd();
}

// Reports a new connection attempt to the proxy or to the current URL's host.
void THttpClient::ReportConnecting(const TRequest& request, const curl_sockaddr& address) {
    if (!OnStatus) return;
    std::string host = Settings.ProxyServer;
    if (host.empty()) host = EffectiveHost(request.Easy);
    if (host.empty()) host = Settings.Host;
    if (!IsAddressLiteral(host)) OnStatus("Resolving hostname " + host + ".");
    OnStatus("Connecting to " + AddressText(address) + ".");
}

// Tells that the open connection is being closed; false when none is open.
bool THttpClient::AnnounceClosing() {
    bool open = connection_ && Connected();
    if (open && OnStatus) OnStatus("Disconnecting.");
    return open;
}

// Closes the connection, if any, and tells so when its closing was announced.
void THttpClient::FinishClosing(bool announced) {
    connection_.reset();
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
                   !request.BodyWanted) {
            if (request.Resume) request.Client.TakeResumedHead(request);
            request.Client.BeginBody(request);
        }
    });
    return fine ? length : 0;
}

// Writes body data to the target, through the chunk decoder for a chunked body; bodies of
// redirections and failures are dropped.
size_t THttpClient::BodyArrived(char* data, size_t size, size_t count, void* user) {
    auto& request = *static_cast<TRequest*>(user);
    size_t length = size * count;
    if (request.Client.stopRequested_) return CURL_WRITEFUNC_ERROR;
    if (!request.BodyWanted) return length;
    bool fine = request.Guarded([&] {
        if (request.Chunks)
            request.Chunks->Feed(std::string_view(data, length));
        else
            request.Client.Deliver(request, std::string_view(data, length));
    });
    return fine ? length : CURL_WRITEFUNC_ERROR;
}

// Passes the raw data sent and received on the connection to the traffic events.
int THttpClient::TrafficPassed(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& request = *static_cast<TRequest*>(user);
    THttpClient& client = request.Client;
    std::string_view text(data, size);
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
    std::erase_if(client.sockets_, [](const auto& open) { return !StillOpen(open); });
    client.sockets_[socket] = InodeOf(socket);
    client.announceConnected_ = true;
    if (!client.request_) return socket;
    TRequest& request = *client.request_;
    // A TLS site is reached through a proxy's tunnel, whose answer comes first.
    request.AwaitingTunnel =
        !client.Settings.ProxyServer.empty() && EffectiveUrl(request.Easy).starts_with("https:");
    // A failure of the report is kept by the request and raised when it ends.
    request.Guarded([&] { client.ReportConnecting(request, *address); });
    return socket;
}

// Closes a socket of this client's connections.
int THttpClient::SocketClosing(void* user, curl_socket_t socket) {
    static_cast<THttpClient*>(user)->sockets_.erase(socket);
    return ::close(socket);
}

// Reports a newly opened connection once it is ready for the request.
int THttpClient::RequestReady(void* user, char*, char*, int, int) {
    auto& client = *static_cast<THttpClient*>(user);
    if (!client.announceConnected_) return CURL_PREREQFUNC_OK;
    client.announceConnected_ = false;
    if (client.request_ && client.OnStatus)
        client.request_->Guarded([&] { client.OnStatus("Connected."); });
    return CURL_PREREQFUNC_OK;
}
