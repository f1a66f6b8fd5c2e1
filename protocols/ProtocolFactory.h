#pragma once
// Makes the protocol object that serves a site of the given type.
#include <cstdint>
#include <memory>
#include <string>

#include "protocols/ProtocolBase.h"
#include "site/ProtocolOptions.h"

// TDMP_FTP for stFTP, TDMP_HTTP for stHTTP, TDMP_Local for stLOCAL, each set up with the
// options; any other type raises "Unknown site type <n>". host must outlive the protocol.
std::unique_ptr<TDM_Protocol> CreateProtocol(uint8_t siteType, IProtocolHost& host,
                                             const TProtocolOptions& options = {});
