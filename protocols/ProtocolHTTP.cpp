/*
 * Keeps only a flag: Connect sets Configured, Disconnect clears it and Abort goes through
 * Disconnect; no request is made, and sizes come back as -1.
 */
#include "ProtocolHTTP.h"

TDMP_HTTP::TDMP_HTTP(IProtocolHost& host) : TDM_Protocol(host) {}

TDMP_HTTP::~TDMP_HTTP() = default;

void TDMP_HTTP::Connect(const TOurSite&) { Configured = true; }

void TDMP_HTTP::Disconnect() { Configured = false; }

void TDMP_HTTP::Abort() { Disconnect(); }

int64_t TDMP_HTTP::GetFileSize(const std::string&) { return -1; }

void TDMP_HTTP::DownloadFile(const std::string&, const std::string&) {}

void TDMP_HTTP::DownloadStream(const std::string&, TStream&) {}
