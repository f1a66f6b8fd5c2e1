#include "app/config/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/Exception.h"

namespace {

// A temporary file that is removed unless it was committed by renaming it.
class TTemporaryFile {
  public:
    explicit TTemporaryFile(const std::string& besidePath) : name_(besidePath + ".XXXXXX") {
        std::vector<char> pattern(name_.begin(), name_.end());
        pattern.push_back('\0');
        fd_ = mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
        name_ = pattern.data();
    }
    ~TTemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!committed_) unlink(name_.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    bool Opened() const { return fd_ >= 0; }

    // Writes all of content and flushes it to disk; false with errno set on failure.
    bool WriteAll(const std::string& content) {
        size_t done = 0;
        while (done < content.size()) {
            const ssize_t wrote = write(fd_, content.data() + done, content.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) return false;
            done += static_cast<size_t>(wrote);
        }
        return fsync(fd_) == 0;
    }

    // Closes the file and renames it to path; false with errno set on failure.
    bool CommitAs(const std::string& path) {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0 || rename(name_.c_str(), path.c_str()) != 0) return false;
        committed_ = true;
        return true;
    }

  private:
    std::string name_;
    int fd_ = -1;
    bool committed_ = false;
};

// True when path names an existing file that nobody may write.
bool IsReadOnlyFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

void WritePrivateFile(const std::string& path, const std::string& content) {
    const std::string context = "Cannot create file \"" + path + "\"";
    if (IsReadOnlyFile(path)) RaiseOSError(context, EACCES);
    TTemporaryFile temporary(path);
    if (!temporary.Opened() || !temporary.WriteAll(content) || !temporary.CommitAs(path))
        RaiseOSError(context, errno);
}
