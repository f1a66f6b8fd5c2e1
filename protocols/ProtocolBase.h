#pragma once
// The abstract transfer protocol: one site, one file at a time, progress and traffic reported
// to the host window. All calls happen on the window's thread; Abort may re-enter a running
// download from the pump hook and must return at once.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "protocols/ProtocolHost.h"
#include "site/OurSite.h"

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

// A transfer that broke before its end: the connection was closed or reset under it, or the
// site sent less than it announced. What arrived is kept, so the download can go on from there.
class ETransferBroken : public Exception {
  public:
    using Exception::Exception;
};

// The site could not be reached: its name did not resolve, or the connection was refused, was
// unreachable or timed out. Worth another try only once a download is under way.
class EConnectFailed : public Exception {
  public:
    using Exception::Exception;
};

// The site answered that it is too busy to serve now (HTTP 429 or 503): worth another attempt
// later. RetryAfterSeconds is how long the site asked to wait, -1 when it did not say.
class EServerBusy : public Exception {
  public:
    EServerBusy(const std::string& message, int64_t retryAfterSeconds)
        : Exception(message), RetryAfterSeconds(retryAfterSeconds) {}
    int64_t RetryAfterSeconds;
};

// What one download carries from an attempt to the next when it may be continued. The protocol
// fills it in from the site's answers; the run keeps it between attempts.
struct TResumePoint {
    int64_t TotalSize = -1;  // the file's size as the site last announced it, -1 when unknown
    // What tells this version of the file from a changed one (an HTTP validator, a size and a
    // time); empty until the site has answered, or when it tells nothing.
    std::string Version;
    // Set by the run: a break will be tried again, so the protocol raises it instead of asking.
    bool MoreAttempts = false;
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
    // Downloads fileName into target, which holds what earlier attempts of the same download got
    // and stands at its end. The protocol goes on after those bytes when the site offers it and
    // point.Version shows the same file; otherwise it cuts target to nothing and starts over.
    // A connection that breaks, or a transfer that ends short, raises ETransferBroken with what
    // arrived written to target.
    virtual void DownloadResumable(const std::string& fileName, TStream& target,
                                   TResumePoint& point) = 0;

    // True from the client's work-begin to its work-end event.
    bool TransferActive = false;

  protected:
    IProtocolHost& Host;
};

// Splits "host[:port]" at the first colon, or "[address]" / "[address]:port" (an IPv6 address
// in brackets) after the bracket; a port that is not an integer raises
// "'<text>' is not a valid integer value".
void SplitHostPort(const std::string& hostPort, int defaultPort, std::string& host, int& port);
