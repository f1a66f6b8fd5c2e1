#pragma once
// The archive's download when the profile asks for more than the plain one: a download that
// goes on after a break, an archive checked against the SHA-256 digest its site publishes, and
// against the signature its publisher made.
#include <string>

#include "app/config/ProfileOptions.h"
#include "app/run/DownloadRun.h"

// The largest digest or signature file taken from a site, in bytes.
constexpr int64_t kPublishedFileLimit = 64 * 1024;

// Downloads remotePath from site, which run has opened already, into localArchive, hashing it
// on its way to the disk. With options.Retries, a download that breaks goes on from the bytes it
// got, on a new connection to site, up to that many times after random waits of up to 1, 2,
// 4 ... seconds (at most a minute), and a site too busy for now is asked again after the wait it
// names (RetryWait); a cancel ends a wait at once and returns. With options.VerifyDigest the
// archive must then match the digest site publishes beside it (remotePath + ".sha256"), with
// options.VerifySignature the minisign signature beside it (remotePath + ".minisig") made with
// options.SignatureKey. Raises the last attempt's error, or the digest or signature check's.
void FetchRobustly(TDownloadRun& run, TOurSite* site, const std::string& remotePath,
                   const std::string& localArchive, const TRunOptions& options);
