#include "platform/ReadOnlyMap.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/Exception.h"

TReadOnlyMap::TReadOnlyMap(int fd, const std::string& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) RaiseOSError("Cannot read \"" + path + "\"", errno);
    FSize = static_cast<size_t>(status.st_size);
    if (FSize == 0) return;  // an empty file has nothing to map
    void* data = ::mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) RaiseOSError("Cannot read \"" + path + "\"", errno);
    FData = static_cast<const uint8_t*>(data);
    // Read once from start to end: pages already read may be dropped first.
    ::madvise(data, FSize, MADV_SEQUENTIAL);
}

TReadOnlyMap::~TReadOnlyMap() {
    if (FData) ::munmap(const_cast<uint8_t*>(FData), FSize);
}
