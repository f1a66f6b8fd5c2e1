#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Exception.h"

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Closes a descriptor when it goes out of scope.
class TOpenFile {
  public:
    explicit TOpenFile(int fd) : Fd(fd) {}
    ~TOpenFile() {
        if (Fd >= 0) close(Fd);
    }
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;

    const int Fd;
};

// Raises the refusal of a file larger than maxMiB.
[[noreturn]] void RaiseTooLarge(const std::string& what, const std::string& path, int64_t maxMiB) {
    throw Exception(what + " " + path + " is larger than " + std::to_string(maxMiB) + " MiB");
}

}  // namespace

std::optional<std::string> ReadRegularFile(const std::string& path, const std::string& what,
                                           int64_t maxMiB) {
    const TOpenFile file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Fd < 0) return std::nullopt;
    struct stat info;
    if (fstat(file.Fd, &info) != 0) RaiseOSError("Can't read " + path, errno);
    if (!S_ISREG(info.st_mode)) throw Exception(what + " " + path + " is not a regular file");
    const int64_t maxSize = maxMiB << 20;
    if (info.st_size > maxSize) RaiseTooLarge(what, path, maxMiB);
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t got = read(file.Fd, chunk, sizeof chunk);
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
