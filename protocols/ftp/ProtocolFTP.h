#pragma once
// FTP sites: the project's own FTP client in active mode (passive when asked), directly or
// through an FTP proxy. A Host written ftpes://host[:port] is reached over explicit TLS
// (AUTH TLS), ftps://host[:port] over implicit TLS (port 990 unless given); neither goes
// through an FTP proxy.
// Before every download the server is asked for the file's size; a file of unknown size is
// refused before anything is written locally.
#include <cstdint>
#include <string>

#include "protocols/ProtocolBase.h"
#include "protocols/ftp/FtpClient.h"

class TDMP_FTP : public TDM_Protocol {
  public:
    // passive: data connections in passive mode instead of the plain active mode; stallSeconds:
    // see TFtpClient; caFile: certificates trusted for TLS sites besides the system's;
    // connectSeconds more than 0: the control connection's attempt is given up after that many
    // seconds instead of kFtpConnectLimit.
    explicit TDMP_FTP(IProtocolHost& host, bool passive = false, int stallSeconds = 0,
                      std::string caFile = "", int connectSeconds = 0);

    void Connect(const TOurSite& site) override;
    void Disconnect() override;
    void Abort() override;
    int64_t GetFileSize(const std::string& fileName) override;
    void DownloadFile(const std::string& fileName, const std::string& localPath) override;
    void DownloadStream(const std::string& fileName, TStream& stream) override;
    // SIZE and MDTM tell the file's version; the bytes held are asked for with REST.
    void DownloadResumable(const std::string& fileName, TStream& target,
                           TResumePoint& point) override;

  private:
    std::string RemotePath(const std::string& fileName);
    int64_t QuerySize(const std::string& path);
    std::string PrepareDownload(const std::string& fileName);
    std::string ModificationTime(const std::string& path);

    // The client's events.
    void IdFTP1Status(const std::string& text);
    void IdFTP1WorkBegin(int64_t total);
    void IdFTP1Work(int64_t count);
    void IdFTP1WorkEnd();
    void IdLogEventFTPReceived(const std::string& data);
    void IdLogEventFTPSent(const std::string& data);

    TFtpClient IdFTP1;
    std::chrono::milliseconds ConnectLimit;
    std::string CaFile;
    int64_t ExpectedSize = 0;  // the size of the running retrieval, its progress total
};
