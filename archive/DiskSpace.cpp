#include "DiskSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

namespace {

constexpr int64_t kMaxSpace = 2147483647;

// The folder that will hold path, or its nearest existing ancestor when folders are still to
// be made.
std::string ExistingFolderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        folder = folder.parent_path();
    }
    return folder.empty() ? "." : folder.string();
}

}  // namespace

int32_t SpaceForFile(const std::string& path) {
    struct statvfs volume {};
    if (::statvfs(ExistingFolderOf(path).c_str(), &volume) != 0) return -1;
    int64_t space = static_cast<int64_t>(
        std::min<uint64_t>(uint64_t{volume.f_bavail} * volume.f_frsize, kMaxSpace));
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        space += existing.st_size;
    }
    return static_cast<int32_t>(std::min(space, kMaxSpace));
}
