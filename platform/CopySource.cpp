#include "CopySource.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "FolderWalk.h"

namespace {

// Opens path for reading without waiting for a writer or a device, retrying when a signal
// interrupts the call.
int OpenWithoutWaiting(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

TFileCopySource::TFileCopySource(const std::string& path) : FFd(OpenWithoutWaiting(path)) {
    struct stat info {};
    if (!FFd.IsOpen() || ::fstat(FFd.Get(), &info) != 0)
        throw EPathError("", TPathFailure::Of(path, errno));
    if (S_ISDIR(info.st_mode)) throw EPathError("", TPathFailure::Of(path, EISDIR));
    if (!S_ISREG(info.st_mode)) throw EPathError("", {path, EINVAL, "Not a regular file"});
    ::fcntl(FFd.Get(), F_SETFL, ::fcntl(FFd.Get(), F_GETFL) & ~O_NONBLOCK);
    FSize = info.st_size;
}

int64_t TFileCopySource::Read(void* buffer, int64_t count) {
    ssize_t got;
    do {
        got = ::read(FFd.Get(), buffer, static_cast<size_t>(count));
    } while (got < 0 && errno == EINTR);
    return got;
}
