#pragma once
// The abstract transfer protocol: one site, one file at a time, progress and traffic reported
// to the host window. All calls happen on the window's thread; Abort may re-enter a running
// download from the pump hook and must return at once.
#include <cstdint>
#include <memory>
#include <string>

#include "Exception.h"
#include "OurSite.h"
#include "ProtocolHost.h"
#include "Stream.h"

// A read or write on a connection that this side has closed.
class EIdClosedSocket : public Exception {
public:
    EIdClosedSocket() : Exception("Disconnected.") {}
};

// A read or write on a connection that is not open.
class EIdNotConnected : public Exception {
public:
    EIdNotConnected() : Exception("Not Connected") {}
};

class TDM_Protocol {
public:
    explicit TDM_Protocol(IProtocolHost& host) : Host(host) {}
    virtual ~TDM_Protocol() = default;
    TDM_Protocol(const TDM_Protocol&) = delete;
    TDM_Protocol& operator=(const TDM_Protocol&) = delete;

    virtual void Connect(const TOurSite& site) = 0;
    // Safe in any state, also after a failed Connect and twice.
    virtual void Disconnect() = 0;
    virtual void Abort() = 0;
    // Size in bytes, -1 when it cannot be told.
    virtual int64_t GetFileSize(const std::string& fileName) = 0;
    virtual void DownloadFile(const std::string& fileName, const std::string& localPath) = 0;
    // Fills the caller's stream and rewinds it.
    virtual void DownloadStream(const std::string& fileName, TStream& stream) = 0;

    // True from the client's work-begin to its work-end event.
    bool TransferActive = false;

protected:
    IProtocolHost& Host;
};

// Splits "host[:port]" at the first colon; a port that is not an integer raises
// "'<text>' is not a valid integer value".
void SplitHostPort(const std::string& hostPort, int defaultPort, std::string& host, int& port);

// Converts text to a signed 32-bit integer as the system's string-to-integer conversion does:
// optional sign, decimal digits or "$"/"0x" hex, nothing else around them. False when it is not.
bool TryStrToInt(const std::string& text, int& value);
