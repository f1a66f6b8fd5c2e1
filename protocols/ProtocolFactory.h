#pragma once
// Makes the protocol object that serves a site of the given type.
#include <cstdint>
#include <memory>
#include <string>

#include "ProtocolBase.h"
#include "ProtocolLocal.h"

// TDMP_FTP for stFTP, TDMP_HTTP for stHTTP, TDMP_Local (reading shares under shareRoot) for
// stLOCAL; any other type raises "Unknown site type <n>". host must outlive the protocol.
std::unique_ptr<TDM_Protocol> CreateProtocol(uint8_t siteType, IProtocolHost& host,
                                             const std::string& shareRoot = kDefaultShareRoot);
