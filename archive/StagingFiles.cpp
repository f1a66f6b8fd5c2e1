#include "archive/StagingFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kStagingPrefix = ".getsource-new:";

std::atomic<uint64_t> gNextStaging{0};

// The decimal number that is the whole of text, or none.
std::optional<uint64_t> NumberOf(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

// The process that made the temporary called name, or none when name is no temporary.
std::optional<pid_t> OwnerOf(std::string_view name) {
    if (!name.starts_with(kStagingPrefix)) return {};
    name.remove_prefix(kStagingPrefix.size());
    size_t colon = name.find(':');
    if (colon == std::string_view::npos || !NumberOf(name.substr(colon + 1))) return {};
    std::optional<uint64_t> pid = NumberOf(name.substr(0, colon));
    if (!pid || *pid == 0 || *pid > INT32_MAX) return {};
    return static_cast<pid_t>(*pid);
}

// Whether the process pid runs, as far as this process can tell (another user's counts).
bool IsRunning(pid_t pid) {
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::string NewStagingName() {
    // The process id asked once: a system call for each member cost a small file 2%.
    static const std::string prefix =
        std::string(kStagingPrefix) + std::to_string(::getpid()) + ":";
    return prefix + std::to_string(gNextStaging++);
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
    while (const dirent* entry = ::readdir(entries)) {
        std::optional<pid_t> owner = OwnerOf(entry->d_name);
        if (owner && !IsRunning(*owner)) stale.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    // Only files go: a folder of that name is no temporary of ours.
    for (const std::string& name : stale) ::unlinkat(folder, name.c_str(), 0);
}
