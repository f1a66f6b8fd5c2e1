#pragma once
// FTP sites: the project's own FTP client in active mode, optionally through an FTP proxy.
#include <cstdint>
#include <string>

#include "ProtocolBase.h"

class TDMP_FTP : public TDM_Protocol {
public:
    explicit TDMP_FTP(IProtocolHost& host);
    ~TDMP_FTP() override;

    void Connect(const TOurSite& site) override;
    void Disconnect() override;
    void Abort() override;
    int64_t GetFileSize(const std::string& fileName) override;
    void DownloadFile(const std::string& fileName, const std::string& localPath) override;
    void DownloadStream(const std::string& fileName, TStream& stream) override;
};
