#include "TargetFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ArchiveFormat.h"
#include "Exception.h"

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Owns one open descriptor.
class TFd {
  public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd& operator=(TFd&& other) noexcept {
        std::swap(FFd, other.FFd);
        return *this;
    }
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }

  private:
    int FFd;
};

// Opens the target folder itself (its own path is the owner's choice and may hold links).
TFd OpenTargetFolder(const std::string& targetPath, bool makeDirectories) {
    std::string folder = targetPath.empty() ? "." : targetPath;
    if (makeDirectories) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) RaiseOSError("Cannot create directory \"" + folder + "\"", error.value());
    }
    return TFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Opens the sub-folder name of folder without following a link, making it first if asked.
TFd OpenSubFolder(int folder, const std::string& name, bool makeDirectories,
                  const std::string& shownPath) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT && makeDirectories) {
        if (::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) {
            RaiseOSError("Cannot create directory \"" + shownPath + "\"", errno);
        }
        fd = ::openat(folder, name.c_str(), flags);
    }
    return TFd(fd);
}

// Whether folder holds an entry name that is a regular file without write bits.
bool IsWriteProtected(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(info.st_mode) && (info.st_mode & kWriteBits) == 0;
}

}  // namespace

std::unique_ptr<TTargetFile> TTargetFile::Create(const std::string& targetPath,
                                                 const std::string& relative,
                                                 const std::string& fullPath, bool makeDirectories,
                                                 int& error) {
    TFd folder = OpenTargetFolder(targetPath, makeDirectories);
    size_t start = 0;
    for (size_t slash;
         folder.Get() >= 0 && (slash = relative.find('/', start)) != std::string::npos;
         start = slash + 1) {
        if (slash == start) continue;  // doubled separator
        std::string shown = targetPath + relative.substr(0, slash);
        folder = OpenSubFolder(folder.Get(), relative.substr(start, slash - start), makeDirectories,
                               shown);
    }
    error = errno;
    if (folder.Get() < 0) return nullptr;
    std::string leaf = relative.substr(start);
    if (IsWriteProtected(folder.Get(), leaf)) {
        error = EACCES;
        return nullptr;
    }
    int fd = ::openat(folder.Get(), leaf.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    error = errno;
    if (fd < 0) return nullptr;
    auto stream = std::make_unique<TFileStream>(fd, fullPath);
    return std::unique_ptr<TTargetFile>(new TTargetFile(folder.Release(), leaf, std::move(stream)));
}

TTargetFile::TTargetFile(int folderFd, std::string leaf, std::unique_ptr<TFileStream> stream)
    : FFolderFd(folderFd), FLeaf(std::move(leaf)), FStream(std::move(stream)) {}

TTargetFile::~TTargetFile() {
    ::close(FFolderFd);
}

void TTargetFile::SetDate(uint32_t dosDate) {
    std::optional<time_t> when = DosDateToTime(dosDate);
    if (!when) return;
    struct timespec times[2] = {{0, UTIME_OMIT}, {*when, 0}};
    ::futimens(FStream->Handle(), times);
}

void TTargetFile::SetAttributes(int16_t attributes) {
    if ((attributes & kAttributeReadOnly) == 0) return;
    struct stat info {};
    if (::fstat(FStream->Handle(), &info) != 0) return;
    ::fchmod(FStream->Handle(), info.st_mode & ~kWriteBits & 07777);
}

void TTargetFile::Remove() {
    FStream.reset();
    ::unlinkat(FFolderFd, FLeaf.c_str(), 0);
}
