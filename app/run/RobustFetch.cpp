#include "app/run/RobustFetch.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "app/integrity/HashingStream.h"
#include "app/integrity/PublishedDigest.h"
#include "app/run/RetryWait.h"

namespace {

// The published digest of a file is found beside it under its name with this ending.
const std::string kDigestSuffix = ".sha256";

// A digest file too large to be one.
class EDigestFileTooLarge : public Exception {
  public:
    EDigestFileTooLarge()
        : Exception("it is larger than " + std::to_string(kDigestFileLimit) + " bytes") {}
};

// Memory for a digest file, refusing to grow past kDigestFileLimit: no site may fill the memory.
class TDigestFileStream : public TMemoryStream {
  public:
    void WriteBuffer(const void* buffer, int64_t count) override {
        if (Position() + count > kDigestFileLimit) throw EDigestFileTooLarge();
        TMemoryStream::WriteBuffer(buffer, count);
    }
};

// Whether a failed attempt is worth another: a break, a site too busy for now, or a site that
// could not be reached once the download was under way (the network may be coming back).
bool WorthAnotherAttempt(const std::exception& error, int attempt) {
    return dynamic_cast<const ETransferBroken*>(&error) ||
           dynamic_cast<const EServerBusy*>(&error) ||
           (attempt > 1 && dynamic_cast<const EConnectFailed*>(&error));
}

// The status while the run waits to go on from held of total bytes (total -1: unknown).
std::string ResumingText(int64_t held, int64_t total) {
    std::string text = "Resuming at " + std::to_string(held);
    if (total >= 0) text += " of " + std::to_string(total);
    return text + " bytes...";
}

// Downloads remotePath into target in attempts on new connections to site, as options allow.
// False when a cancel ended a wait between attempts.
bool DownloadInAttempts(TDownloadRun& run, TOurSite* site, const std::string& remotePath,
                        THashingStream& target, const TRunOptions& options) {
    TResumePoint point;
    std::chrono::milliseconds wait{};
    for (int attempt = 1;; ++attempt) {
        point.MoreAttempts = attempt <= options.Retries;
        try {
            if (attempt > 1) run.OpenSite(site, options.ConnectSeconds);
            run.Protocol->DownloadResumable(remotePath, target, point);
            return true;
        } catch (const std::exception& error) {
            if (run.Cancelled || !point.MoreAttempts || !WorthAnotherAttempt(error, attempt)) throw;
            run.DebugFmt("Attempt %d of %d failed: %s", attempt, options.Retries + 1, error.what());
            wait = RetryWait(error, attempt);
        }
        run.CloseSite();
        run.Host.ShowStatus(ResumingText(target.Size(), point.TotalSize));
        if (!run.Host.Wait(wait)) return false;
    }
}

// The text of the digest file the site publishes beside remotePath, named digestName in
// messages.
std::string FetchDigestFile(TDownloadRun& run, const std::string& remotePath,
                            const std::string& digestName) {
    TDigestFileStream text;
    try {
        run.Protocol->DownloadStream(remotePath + kDigestSuffix, text);
    } catch (const EDigestFileTooLarge& error) {
        throw Exception("The published SHA-256 digest " + digestName +
                        " is malformed: " + error.what() + ".");
    } catch (const std::exception& error) {
        if (run.Cancelled) throw;
        throw Exception("The published SHA-256 digest " + digestName +
                        " could not be fetched: " + error.what());
    }
    return {text.Bytes().begin(), text.Bytes().end()};
}

// Compares digest, the downloaded archive's, with the one its site publishes for remotePath; a
// mismatch, or a digest file that is missing or malformed, raises.
void CheckPublishedDigest(TDownloadRun& run, const std::string& remotePath,
                          const TSha256Digest& digest) {
    const std::string fileName = RemoteFileName(remotePath);
    const std::string digestName = fileName + kDigestSuffix;
    const std::string text = FetchDigestFile(run, remotePath, digestName);
    TSha256Digest published;
    try {
        published = PublishedDigestFor(text, fileName);
    } catch (const Exception& error) {
        throw Exception("The published SHA-256 digest " + digestName +
                        " is malformed: " + error.what() + ".");
    }
    run.DebugFmt("SHA-256 of %s: %s, published: %s", fileName.c_str(), DigestHex(digest).c_str(),
                 DigestHex(published).c_str());
    if (published != digest)
        throw Exception("The downloaded archive does not match its published SHA-256 digest.");
}

}  // namespace

void FetchRobustly(TDownloadRun& run, TOurSite* site, const std::string& remotePath,
                   const std::string& localArchive, const TRunOptions& options) {
    std::unique_ptr<TNewFile> file = run.CreateLocalFile(localArchive, false);
    THashingStream target(file->Stream());
    if (!DownloadInAttempts(run, site, remotePath, target, options) || run.Cancelled) return;
    if (options.VerifyDigest) CheckPublishedDigest(run, remotePath, target.Digest());
}
