/*
 * Writes each member to a locked temporary in its destination folder and renames it over the final
 * name in Commit. TTargetFolders supplies the open folder, and each file shares ownership of it,
 * so the descriptor outlives a change of the cached folder. Dates and attributes go through the
 * file's descriptor, so they must be set before Close or Commit. An empty FStaging means that
 * nothing is left to delete.
 */
#include "archive/TargetFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "archive/ArchiveFormat.h"
#include "archive/StagingFiles.h"

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int kStagingFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Temporary names tried for one file; each is new, so only a left-over of an earlier process
// of the same id can be in the way.
constexpr int kStagingAttempts = 100;

// DosDateToTime, remembering its last answer: the members of an archive mostly share a few
// dates, and each conversion asks the system about the time zone file.
std::optional<time_t> CachedDosDateToTime(uint32_t dosDate) {
    // The pair starts out matched, so a first call with date 0 gets a converted answer too.
    thread_local uint32_t lastDate = 0;
    thread_local std::optional<time_t> lastTime = DosDateToTime(0);
    if (dosDate != lastDate) {
        // Converted before lastDate changes: if the conversion throws, the old pair still matches.
        lastTime = DosDateToTime(dosDate);
        lastDate = dosDate;
    }
    return lastTime;
}

}  // namespace

TTargetFolders::TTargetFolders(std::string targetPath, bool makeDirectories)
    : FTargetPath(std::move(targetPath)), FMake(makeDirectories) {}

std::shared_ptr<TFd> TTargetFolders::Open(const std::string& relative) {
    // FLast is tested as well because FLastRelative starts empty, which is also the name of the
    // target folder itself.
    if (FLast && relative == FLastRelative) return FLast;
    if (!FTarget) FTarget = std::make_shared<TFd>(OpenTrustedFolder(FTargetPath, FMake));
    FLast.reset();
    auto folder =
        std::make_shared<TFd>(OpenFolderBelow(FTarget->Get(), FTargetPath, relative, FMake));
    struct stat info {};
    // The device and inode identify a folder however its path is spelled, so each is swept once
    // per expansion.
    if (::fstat(folder->Get(), &info) == 0 && FSwept.emplace(info.st_dev, info.st_ino).second)
        RemoveStaleStagingFiles(folder->Get());
    FLastRelative = relative;
    FLast = folder;
    return folder;
}

std::unique_ptr<TTargetFile> TTargetFile::Create(TTargetFolders& folders,
                                                 const std::string& relative,
                                                 const std::string& fullPath,
                                                 const TNewFile::TReplaceCheck& mayReplace) {
    const auto [folderPart, leaf] = SplitLastName(relative);
    TNewFile::CheckLeaf(leaf, fullPath);
    std::shared_ptr<TFd> folder = folders.Open(folderPart);
    // Checked before the temporary is created, so a refused member leaves nothing to clean up.
    TNewFile::CheckThePlace(folder->Get(), leaf, fullPath, false, mayReplace);
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
        std::string staging = NewStagingName();
        int fd = ::openat(folder->Get(), staging.c_str(), kStagingFlags, 0666);
        if (fd >= 0) {
            MarkStagingInUse(fd);
            return std::unique_ptr<TTargetFile>(
                new TTargetFile(std::move(folder), leaf, std::move(staging), fd, fullPath));
        }
        if (errno != EEXIST) break;
    }
    throw EPathError("", TPathFailure::Of(fullPath, errno));
}

TTargetFile::TTargetFile(std::shared_ptr<TFd> folder, std::string leaf, std::string staging, int fd,
                         const std::string& fullPath)
    : FFolder(std::move(folder)),
      FLeaf(std::move(leaf)),
      FStaging(std::move(staging)),
      FStream(fd, fullPath) {}

TTargetFile::~TTargetFile() {
    Remove();
}

// Call after the last write, buffered ones included, since a later write would set the time anew.
// UTIME_OMIT leaves the access time alone.
void TTargetFile::SetDate(uint32_t dosDate) {
    std::optional<time_t> when = CachedDosDateToTime(dosDate);
    if (!when) return;
    struct timespec times[2] = {{0, UTIME_OMIT}, {*when, 0}};
    ::futimens(FStream.Handle(), times);
}

void TTargetFile::SetAttributes(int16_t attributes) {
    if ((attributes & kAttributeReadOnly) == 0) return;
    struct stat info {};
    // The present mode is the starting point, so other permissions survive: 0644 becomes 0444. The
    // open descriptor can still write afterwards.
    if (::fstat(FStream.Handle(), &info) != 0) return;
    ::fchmod(FStream.Handle(), info.st_mode & ~kWriteBits & 07777);
}

void TTargetFile::Close() {
    // Stores failures only, so that the second Close, made by Commit, cannot wipe out an earlier
    // error.
    if (int error = FStream.Close()) FCloseError = error;
}

void TTargetFile::Commit() {
    Close();
    int error = FCloseError;
    // Skipped after a failed close, so incomplete data never replaces the old file.
    if (error == 0 &&
        ::renameat(FFolder->Get(), FStaging.c_str(), FFolder->Get(), FLeaf.c_str()) != 0)
        error = errno;
    if (error != 0) {
        // The error is already held in a local, out of reach of what the cleanup does to errno.
        Remove();
        RaiseOSError("Cannot create file \"" + FStream.FileName() + "\"", error);
    }
    FStaging.clear();
}

void TTargetFile::Remove() {
    FStream.Close();
    if (FStaging.empty()) return;
    ::unlinkat(FFolder->Get(), FStaging.c_str(), 0);
    FStaging.clear();
}
