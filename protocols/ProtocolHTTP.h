#pragma once
// Sites of type HTTP: HEAD for sizes, GET for files, through libcurl.
#include <string>

#include "ProtocolBase.h"

class TDMP_HTTP : public TDM_Protocol {
public:
    explicit TDMP_HTTP(IProtocolHost& host);
    ~TDMP_HTTP() override;

    void Connect(const TOurSite& site) override;
    void Disconnect() override;
    void Abort() override;
    int64_t GetFileSize(const std::string& fileName) override;
    void DownloadFile(const std::string& fileName, const std::string& localPath) override;
    void DownloadStream(const std::string& fileName, TStream& stream) override;

    bool Configured = false;
    bool ReceivingBody = false;
};
