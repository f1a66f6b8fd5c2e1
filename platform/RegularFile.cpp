#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Exception.h"

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Opens path for reading without waiting, retrying when a signal interrupts the call.
int OpenWithoutWaiting(const std::string& path) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Raises the refusal of a file larger than maxMiB.
[[noreturn]] void RaiseTooLarge(const std::string& what, const std::string& path, int64_t maxMiB) {
    throw Exception(what + " " + path + " is larger than " + std::to_string(maxMiB) + " MiB");
}

}  // namespace

TFd OpenRegularFile(const std::string& path, struct stat& info) {
    TFd file(OpenWithoutWaiting(path));
    if (!file.IsOpen() || fstat(file.Get(), &info) != 0)
        throw EPathError("", TPathFailure::Of(path, errno));
    if (S_ISDIR(info.st_mode)) throw ENotRegularFile("", TPathFailure::Of(path, EISDIR));
    if (!S_ISREG(info.st_mode)) throw ENotRegularFile("", {path, EINVAL, "Not a regular file"});
    // Reads of a regular file never wait anyway; blocking reads are what the callers expect.
    fcntl(file.Get(), F_SETFL, fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

std::optional<std::string> ReadRegularFile(const std::string& path, const std::string& what,
                                           int64_t maxMiB) {
    struct stat info {};
    TFd file;
    try {
        file = OpenRegularFile(path, info);
    } catch (const ENotRegularFile&) {
        throw Exception(what + " " + path + " is not a regular file");
    } catch (const EPathError& error) {
        // Only a file that is not there counts as missing; one that is there but cannot be
        // opened is named with the reason, so that a permission problem is not taken for it.
        if (error.Failure.Error == ENOENT) return std::nullopt;
        throw Exception(what + " " + path + " cannot be read: " + error.Failure.Reason);
    }
    const int64_t maxSize = maxMiB << 20;
    if (info.st_size > maxSize) RaiseTooLarge(what, path, maxMiB);
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t got = read(file.Get(), chunk, sizeof chunk);
        if (got == 0) return content;
        if (got < 0) {
            if (errno == EINTR) continue;
            RaiseOSError("Can't read " + path, errno);
        }
        content.append(chunk, static_cast<size_t>(got));
        // A file that grows while it is read is held to the same limit.
        if (static_cast<int64_t>(content.size()) > maxSize) RaiseTooLarge(what, path, maxMiB);
    }
}
