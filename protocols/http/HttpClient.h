#pragma once
// An HTTP/1.1 client for HEAD and GET of paths on one host, over TLS when asked, optionally
// through a proxy, on libcurl's multi interface. Cookies live as long as the client; the
// connection is opened by the first request and kept until Disconnect or until the server
// closes it. Events report the status texts, the work on a received body and the raw traffic;
// all run on the caller's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Stream.h"
#include "protocols/ProtocolBase.h"
#include "protocols/http/CurlHandles.h"
#include "protocols/http/HttpRequest.h"
#include "protocols/http/HttpResumeRules.h"
#include "protocols/http/HttpSocketSet.h"

class THttpClient {
  public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // The content length of path, -1 when the response announces none.
    int64_t Head(const std::string& path);
    // Writes the body of path into target from its position, undoing a gzip or deflate content
    // coding; redirections are followed. With
    // resume, target holds the bytes of earlier attempts and stands at their end: the rest is
    // asked for (Range, and If-Range with resume->Version, which must not be empty when target
    // holds bytes), a whole file in answer replaces
    // them, and resume->Version and TotalSize are taken from the response as soon as its head
    // is in. A part other than the one asked for raises EResumeRefused before its body is kept;
    // one that stops before the file's end raises ETransferBroken once its body is kept. A
    // coded body names no version, so a break in it makes the next attempt start over.
    void Get(const std::string& path, TStream& target, TResumePoint* resume = nullptr);
    bool Connected() const;
    // Closes the connection. During a request (from an event processed while it waits) it only
    // asks the request to stop; the request then closes the connection and fails with
    // EIdClosedSocket. A request stops the same way when CancelRequested answers yes.
    void Disconnect();

    THttpClientSettings Settings;
    long ConnectTimeoutMs = 120000;
    // More than 0: a request that receives no byte for this many seconds once its connection is
    // made breaks (ETransferBroken "No data arrived for N s.").
    int StallSeconds = 0;
    // The system's folder of trusted certificates, kept trusted beside a CaFile.
    std::string SystemCertificateFolder;
    std::function<void(const std::string&)> OnStatus;
    std::function<void(int64_t)> OnWorkBegin;  // announced body length, 0 when unknown
    std::function<void(int64_t)> OnWork;       // body bytes received so far
    std::function<void()> OnWorkEnd;
    std::function<void(std::string_view)> OnSent;
    std::function<void(std::string_view)> OnReceived;

  private:
    struct TRequest;

    void Perform(TRequest& request, const std::string& path);
    std::optional<CURLcode> RunAttempt(TRequest& request);
    bool StopWanted();
    bool Stalled(TRequest& request) const;
    TCurlEasy MakeEasy(TRequest& request);
    void SetCallbacks(CURL* easy, TRequest& request);
    void CheckOutcome(const TRequest& request, CURLcode code) const;
    void TakeResumedHead(TRequest& request);
    void BeginBody(TRequest& request);
    void ReportConnecting(const TRequest& request, const curl_sockaddr& address);
    bool AnnounceClosing();
    void FinishClosing(bool announced);

    static size_t HeaderLineArrived(char* data, size_t size, size_t count, void* user);
    static size_t BodyArrived(char* data, size_t size, size_t count, void* user);
    static int TrafficPassed(CURL* easy, curl_infotype type, char* data, size_t size, void* user);
    static curl_socket_t SocketOpening(void* user, curlsocktype purpose, curl_sockaddr* address);
    static int SocketClosing(void* user, curl_socket_t socket);
    static int RequestReady(void* user, char* remoteIp, char* localIp, int remotePort,
                            int localPort);

    THttpSocketSet FSockets;  // the sockets this client opened
    TCurlShare FCookies;
    TCurlMulti FConnection;
    TRequest* FRequest = nullptr;  // the request under way, if any
    bool FStopRequested = false;
    bool FStopAnnounced = false;  // the stop found a connection open and said so
    bool FAnnounceConnected = false;
};
