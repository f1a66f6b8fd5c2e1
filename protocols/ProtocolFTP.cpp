/*
 * Connect and both downloads raise the same exception, a size request yields -1, and Disconnect
 * and Abort do nothing, so either may be called in any state.
 */
#include "ProtocolFTP.h"

TDMP_FTP::TDMP_FTP(IProtocolHost& host) : TDM_Protocol(host) {}

TDMP_FTP::~TDMP_FTP() = default;

void TDMP_FTP::Connect(const TOurSite&) { throw Exception("FTP is not available yet."); }

void TDMP_FTP::Disconnect() {}

void TDMP_FTP::Abort() {}

int64_t TDMP_FTP::GetFileSize(const std::string&) { return -1; }

void TDMP_FTP::DownloadFile(const std::string&, const std::string&) {
    throw Exception("FTP is not available yet.");
}

void TDMP_FTP::DownloadStream(const std::string&, TStream&) {
    throw Exception("FTP is not available yet.");
}
