#include "app/config/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/Exception.h"

namespace {

// A temporary file that is removed unless it was committed by renaming it.
class TTemporaryFile {
  public:
    explicit TTemporaryFile(const std::string& besidePath) : FName(besidePath + ".XXXXXX") {
        std::vector<char> pattern(FName.begin(), FName.end());
        pattern.push_back('\0');
        FFd = mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
        FName = pattern.data();
    }
    ~TTemporaryFile() {
        if (FFd >= 0) close(FFd);
        if (!FCommitted) unlink(FName.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    bool Opened() const { return FFd >= 0; }

    // Gives the file the owner, group and permission bits of info; false with errno set when
    // they cannot be kept.
    bool TakeOver(const struct stat& info) {
        // The owner first: a change of owner clears the set-id bits that the mode then restores.
        if (fchown(FFd, info.st_uid, info.st_gid) != 0) return false;
        return fchmod(FFd, info.st_mode & 07777) == 0;
    }

    // Writes all of content and flushes it to disk; false with errno set on failure.
    bool WriteAll(const std::string& content) {
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t wrote = write(FFd, content.data() + done, content.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) return false;
            done += static_cast<size_t>(wrote);
        }
        return fsync(FFd) == 0;
    }

    // Closes the file and renames it to path; false with errno set on failure.
    bool CommitAs(const std::string& path) {
        const int fd = FFd;
        FFd = -1;
        if (close(fd) != 0 || rename(FName.c_str(), path.c_str()) != 0) return false;
        FCommitted = true;
        return true;
    }

  private:
    std::string FName;
    int FFd = -1;
    bool FCommitted = false;
};

// Links followed before the chain counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;

// The path that the chain of symbolic links starting at path ends on (path itself when it is
// no link); the end need not exist. Raises EOSError with context on a loop or a failed read.
std::string FinalTarget(std::string path, const std::string& context) {
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        // The link's own size may be 0 (some file systems say nothing): a whole path's room.
        std::vector<char> target(PATH_MAX);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) RaiseOSError(context, errno);
        if (static_cast<size_t>(length) == target.size()) RaiseOSError(context, ENAMETOOLONG);
        const std::string next(target.data(), static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        path = next.starts_with('/') || slash == std::string::npos
                   ? next
                   : path.substr(0, slash + 1) + next;
    }
    RaiseOSError(context, ELOOP);
}

// True when info is a file that nobody may write.
bool IsReadOnly(const struct stat& info) {
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

void WritePrivateFile(const std::string& path, const std::string& content) {
    const std::string context = "Cannot create file \"" + path + "\"";
    const std::string target = FinalTarget(path, context);
    struct stat existing;
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && IsReadOnly(existing)) RaiseOSError(context, EACCES);
    TTemporaryFile temporary(target);
    if (!temporary.Opened() || (exists && !temporary.TakeOver(existing)) ||
        !temporary.WriteAll(content) || !temporary.CommitAs(target))
        RaiseOSError(context, errno);
}
