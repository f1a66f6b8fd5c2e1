#include "CopySource.h"

#include "RegularFile.h"

TFileCopySource::TFileCopySource(const std::string& path) {
    struct stat info {};
    FFd = OpenRegularFile(path, info);
    FSize = info.st_size;
}

int64_t TFileCopySource::Read(void* buffer, int64_t count) {
    ssize_t got;
    do {
        got = ::read(FFd.Get(), buffer, static_cast<size_t>(count));
    } while (got < 0 && errno == EINTR);
    return got;
}
