#include "ProtocolFactory.h"

#include "ProtocolFTP.h"
#include "ProtocolHTTP.h"

std::unique_ptr<TDM_Protocol> CreateProtocol(uint8_t siteType, IProtocolHost& host,
                                             const std::string& shareRoot) {
    switch (siteType) {
        case stFTP:
            return std::make_unique<TDMP_FTP>(host);
        case stHTTP:
            return std::make_unique<TDMP_HTTP>(host);
        case stLOCAL:
            return std::make_unique<TDMP_Local>(host, shareRoot);
    }
    throw Exception("Unknown site type " + std::to_string(siteType));
}
