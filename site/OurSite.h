#pragma once
// One download site of the site list. Texts keep the bytes as read from the file.
#include <cstdint>
#include <string>

enum TSiteType : uint8_t { stFTP = 0, stHTTP = 1, stLOCAL = 2 };

class TOurSite {
  public:
    std::string Name;
    std::string Description;
    uint8_t SiteType = stFTP;
    std::string Host;
    std::string User;
    std::string Password;
    std::string Directory;
    std::string ProxyServer;
    int32_t ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPassword;
    uint8_t ProxyFtpType = 0;
    uint8_t ProxyHttpBasic = 0;
};
