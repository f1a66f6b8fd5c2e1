/*
 * Maps a site's type to a new protocol object, which the caller owns, handing over the options its
 * class takes.
 */
#include "protocols/ProtocolFactory.h"

#include "protocols/ftp/ProtocolFTP.h"
#include "protocols/http/ProtocolHTTP.h"
#include "protocols/local/ProtocolLocal.h"

std::unique_ptr<TDM_Protocol> CreateProtocol(uint8_t siteType, IProtocolHost& host,
                                             const TProtocolOptions& options) {
    switch (siteType) {
        case stFTP:
            return std::make_unique<TDMP_FTP>(host, options.FtpPassive, options.StallSeconds,
                                              options.CaFile, options.ConnectSeconds);
        case stHTTP:
            return std::make_unique<TDMP_HTTP>(host, options);
        case stLOCAL:
            return std::make_unique<TDMP_Local>(host, options.ShareRoot);
    }
    // Reached by a type without a case; to_string widens the byte to int, so the message shows
    // digits, not a character.
    throw Exception("Unknown site type " + std::to_string(siteType));
}
