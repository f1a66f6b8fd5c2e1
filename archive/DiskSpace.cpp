#include "archive/DiskSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

namespace {

constexpr int64_t kMaxSpace = 2147483647;
// Room counted for a file beyond its bytes: its last block, its share of the folder and of the
// file system's own records.
constexpr int64_t kFileOverhead = 16 * 1024;
constexpr int64_t kOverheadShare = 256;  // and one byte in this many for large files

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

// Free bytes of the file system that will hold path; -1 when it cannot be asked.
int64_t FreeSpaceFor(const std::string& path) {
    struct statvfs volume {};
    if (::statvfs(ExistingFolderOf(path).c_str(), &volume) != 0) return -1;
    return static_cast<int64_t>(
        std::min<uint64_t>(uint64_t{volume.f_bavail} * volume.f_frsize, INT64_MAX));
}

// The bytes a member of size takes on the disk, at most.
int64_t Footprint(int32_t size) {
    return size + kFileOverhead + size / kOverheadShare;
}

// SpaceForFile for a file system with free bytes (-1: unknown).
int32_t SpaceWith(int64_t free, const std::string& path) {
    if (free < 0) return -1;
    int64_t space = std::min(free, kMaxSpace);
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        space += existing.st_size;
    }
    return static_cast<int32_t>(std::min(space, kMaxSpace));
}

}  // namespace

int32_t SpaceForFile(const std::string& path) {
    return SpaceWith(FreeSpaceFor(path), path);
}

TSpaceTracker::TSpaceTracker(std::function<void()> settle) : FSettle(std::move(settle)) {}

int64_t TSpaceTracker::FreeAfterUnsettled(const std::string& path) const {
    int64_t free = FreeSpaceFor(path);
    if (free < 0 || !FSettle) return free;
    return std::max<int64_t>(free - (FTaken - FTakenWhenSettled), 0);
}

bool TSpaceTracker::Fits(const std::string& path, int32_t size) {
    // The text before the last slash names the folder well enough to find its answer again, at
    // a tenth of the cost of a path's parent (a small member's expansion asks for each).
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    auto known = FAnswers.find(folder);
    if (known != FAnswers.end() &&
        known->second.Free - (FTaken - known->second.TakenThen) >= Footprint(size)) {
        FTaken += Footprint(size);
        return true;
    }
    // Waiting for the members being written drains the threads, so it is done only where the
    // answer depends on it.
    int64_t free = FreeAfterUnsettled(path);
    if (SpaceWith(free, path) < size && FSettle && FTaken != FTakenWhenSettled) {
        FSettle();
        FTakenWhenSettled = FTaken;
        free = FreeSpaceFor(path);
    }
    if (SpaceWith(free, path) < size) return false;
    FAnswers[folder] = {free, FTaken};
    FTaken += Footprint(size);
    return true;
}
