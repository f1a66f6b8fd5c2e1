/*
 * Opens the file while constructing, turning a reported failure into an exception; reads then
 * forward to it.
 */
#include "protocols/local/SmbCopySource.h"

#include <optional>
#include <utility>

#include "platform/FolderWalk.h"

TSmbCopySource::TSmbCopySource(const std::string& url, TSmbCredentials credentials)
    : FFile(std::move(credentials)) {
    // FFile is already built, so its destructor runs even when this throws.
    if (const std::optional<TSmbFailure> failure = FFile.Open(url))
        throw EPathError("", TPathFailure{url, failure->Error, failure->Reason});
}

int64_t TSmbCopySource::Read(void* buffer, int64_t count) {
    // A negative count would become a huge size here.
    return FFile.Read(buffer, static_cast<size_t>(count));
}
