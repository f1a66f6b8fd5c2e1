#pragma once
// Sites of type HTTP: a file's size by HEAD, the file by GET, on the site's host or through its
// proxy; a Host written https://host[:port] is reached over TLS (port 443 unless given).
// Connect only configures the client; the first request opens the connection.
#include <string>
#include <string_view>

#include "protocols/ProtocolBase.h"
#include "protocols/http/HttpClient.h"
#include "site/ProtocolOptions.h"

class TDMP_HTTP : public TDM_Protocol {
  public:
    // options: Https lets plain sites follow redirections to https; CaFile adds trusted
    // certificates.
    explicit TDMP_HTTP(IProtocolHost& host, const TProtocolOptions& options = {});

    void Connect(const TOurSite& site) override;
    void Disconnect() override;
    void Abort() override;
    int64_t GetFileSize(const std::string& fileName) override;
    void DownloadFile(const std::string& fileName, const std::string& localPath) override;
    void DownloadStream(const std::string& fileName, TStream& stream) override;
    // The bytes held are asked for with Range and If-Range (the first response's ETag or
    // Last-Modified); a refused part starts the file over at once.
    void DownloadResumable(const std::string& fileName, TStream& target,
                           TResumePoint& point) override;

    // "/", the product directory and "/" when there is one, then fileName.
    std::string RemotePath(const std::string& fileName);

    THttpClient HttpClient;
    bool Configured = false;
    bool ReceivingBody = false;  // received data is kept out of the debug list while true

  private:
    TProtocolOptions FOptions;

    void ReceiveBody(const std::string& fileName, TStream& target, TResumePoint* resume = nullptr);
    void StartOver(TStream& target, const std::string& reason);
    void HttpClientStatus(const std::string& text);
    void HttpClientWorkBegin(int64_t total);
    void HttpClientWork(int64_t done);
    void HttpClientWorkEnd();
    void IdLogEventHTTPReceived(std::string_view data);
    void IdLogEventHTTPSent(std::string_view data);
};
