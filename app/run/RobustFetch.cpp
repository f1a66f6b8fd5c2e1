#include "app/run/RobustFetch.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "app/integrity/HashingStream.h"
#include "app/integrity/PublishedDigest.h"
#include "app/integrity/SignedArchive.h"
#include "app/run/DebugLines.h"
#include "app/run/RetryWait.h"

namespace {

// A file a site publishes beside the archive, under the archive's name with Suffix, and what
// it is, as messages name it.
struct TPublishedFile {
    std::string Suffix;
    std::string What;
};
const TPublishedFile kDigestFile{".sha256", "SHA-256 digest"};
const TPublishedFile kSignatureFile{kSignatureSuffix, "signature"};

// A published file too large to be one.
class EPublishedFileTooLarge : public Exception {
  public:
    EPublishedFileTooLarge()
        : Exception("it is larger than " + std::to_string(kPublishedFileLimit) + " bytes") {}
};

// Memory for a published file, refusing to grow past kPublishedFileLimit: no site may fill the
// memory.
class TPublishedFileStream : public TMemoryStream {
  public:
    void WriteBuffer(const void* buffer, int64_t count) override {
        if (Position() + count > kPublishedFileLimit) throw EPublishedFileTooLarge();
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

// The text of the file the site publishes beside remotePath.
std::string FetchPublishedFile(TDownloadRun& run, const std::string& remotePath,
                               const TPublishedFile& file) {
    const std::string named =
        "The published " + file.What + " " + RemoteFileName(remotePath) + file.Suffix;
    TPublishedFileStream text;
    try {
        run.Protocol->DownloadStream(remotePath + file.Suffix, text);
    } catch (const EPublishedFileTooLarge& error) {
        throw Exception(named + " is malformed: " + error.what() + ".");
    } catch (const std::exception& error) {
        if (run.Cancelled) throw;
        throw Exception(named + " could not be fetched: " + error.what());
    }
    return {text.Bytes().begin(), text.Bytes().end()};
}

// Compares digest, the downloaded archive's, with the one its site publishes for remotePath; a
// mismatch, or a digest file that is missing or malformed, raises.
void CheckPublishedDigest(TDownloadRun& run, const std::string& remotePath,
                          const THashValue& digest) {
    const std::string fileName = RemoteFileName(remotePath);
    const std::string digestName = fileName + kDigestFile.Suffix;
    const std::string text = FetchPublishedFile(run, remotePath, kDigestFile);
    TSha256Digest published;
    try {
        published = PublishedDigestFor(text, fileName);
    } catch (const Exception& error) {
        throw Exception("The published SHA-256 digest " + digestName +
                        " is malformed: " + error.what() + ".");
    }
    run.DebugFmt("SHA-256 of %s: %s, published: %s", fileName.c_str(), DigestHex(digest).c_str(),
                 DigestHex(published).c_str());
    if (!std::ranges::equal(published, digest))
        throw Exception("The downloaded archive does not match its published SHA-256 digest.");
}

// Checks archive, the downloaded archive hashed with BLAKE2b-512 on its way to file, against
// the signature its publisher made with key, published beside remotePath; shows its trusted
// comment once it verified.
void CheckPublishedSignature(TDownloadRun& run, const std::string& remotePath,
                             const TMinisignKey& key, THashingStream& archive,
                             const TFileStream& file) {
    const std::string comment =
        CheckSignedArchive(key, RemoteFileName(remotePath) + kSignatureFile.Suffix,
                           FetchPublishedFile(run, remotePath, kSignatureFile), archive, file);
    run.DebugFmt("Signature of %s by key %s verified, trusted comment: %s",
                 RemoteFileName(remotePath).c_str(), KeyIdText(key.KeyId).c_str(),
                 WithControlsShown(comment).c_str());
}

}  // namespace

void FetchRobustly(TDownloadRun& run, TOurSite* site, const std::string& remotePath,
                   const std::string& localArchive, const TRunOptions& options) {
    // A key that cannot be read fails the run before anything is downloaded.
    std::optional<TMinisignKey> key;
    if (options.VerifySignature) key = PublisherKey(options.SignatureKey);
    std::unique_ptr<TNewFile> file = run.CreateLocalFile(localArchive, false);
    THashingStream target(file->Stream());
    // A prehashed signature signs the BLAKE2b-512 hash, made on the way as the SHA-256 is.
    std::optional<THashingStream> prehashed;
    if (key) prehashed.emplace(target, EVP_blake2b512());
    THashingStream& sink = prehashed ? *prehashed : target;
    if (!DownloadInAttempts(run, site, remotePath, sink, options) || run.Cancelled) return;
    if (options.VerifyDigest) CheckPublishedDigest(run, remotePath, target.Digest());
    if (key) CheckPublishedSignature(run, remotePath, *key, *prehashed, file->Stream());
}
