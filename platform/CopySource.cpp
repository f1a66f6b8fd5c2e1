/*
 * Serves a regular file to the copy loop through its descriptor, and joins a copy's own cancel
 * flag with the user's cancel.
 */
#include "platform/CopySource.h"

#include "platform/Pump.h"
#include "platform/RegularFile.h"

bool CopyStopAsked(const volatile int32_t* cancel) {
    return (cancel != nullptr && *cancel != 0) || CancelRequested();
}

TFileCopySource::TFileCopySource(const std::string& path) {
    struct stat info {};
    FFd = OpenRegularFile(path, info);
    FSize = info.st_size;
    FModifiedAt = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

int64_t TFileCopySource::Read(void* buffer, int64_t count) {
    ssize_t got;
    // A signal can interrupt read before any byte arrives; retrying keeps that from ending the
    // copy as a failure.
    do {
        got = ::read(FFd.Get(), buffer, static_cast<size_t>(count));
    } while (got < 0 && errno == EINTR);
    return got;
}

int TFileCopySource::Seek(int64_t offset) {
    return ::lseek(FFd.Get(), offset, SEEK_SET) < 0 ? errno : 0;
}
