#include "archive/StagingFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

constexpr std::string_view kStagingPrefix = ".getsource-new-";

std::atomic<uint64_t> gNextStaging{0};

// Whether text is a run of decimal digits.
bool IsNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether entry of folder is a temporary of this user that nobody writes any more: a regular
// file, reached without following a link, whose lock can be taken at once.
bool IsStale(int folder, const char* entry) {
    int fd = ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool ours =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    const bool unused = ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return unused;
}

}  // namespace

std::string NewStagingName() {
    // The process id asked once: a system call for each member cost a small file 2%.
    static const std::string prefix =
        std::string(kStagingPrefix) + std::to_string(::getpid()) + "-";
    return prefix + std::to_string(gNextStaging++);
}

bool IsStagingName(std::string_view name) {
    if (name.size() < kStagingPrefix.size() ||
        ::strncasecmp(name.data(), kStagingPrefix.data(), kStagingPrefix.size()) != 0)
        return false;
    name.remove_prefix(kStagingPrefix.size());
    const size_t dash = name.find('-');
    return dash != std::string_view::npos && IsNumber(name.substr(0, dash)) &&
           IsNumber(name.substr(dash + 1));
}

void MarkStagingInUse(int fd) {
    ::flock(fd, LOCK_EX | LOCK_NB);
}

void RemoveStaleStagingFiles(int folder) {
    int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(entries))
        if (IsStagingName(entry->d_name) && IsStale(folder, entry->d_name))
            stale.emplace_back(entry->d_name);
    ::closedir(entries);
    for (const std::string& name : stale) ::unlinkat(folder, name.c_str(), 0);
}
