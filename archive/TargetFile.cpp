#include "archive/TargetFile.h"

#include <sys/stat.h>

#include <optional>

#include "archive/ArchiveFormat.h"

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// DosDateToTime, remembering its last answer: the members of an archive mostly share a few
// dates, and each conversion asks the system about the time zone file.
std::optional<time_t> CachedDosDateToTime(uint32_t dosDate) {
    thread_local uint32_t lastDate = 0;
    thread_local std::optional<time_t> lastTime = DosDateToTime(0);
    if (dosDate != lastDate) {
        lastTime = DosDateToTime(dosDate);
        lastDate = dosDate;
    }
    return lastTime;
}

}  // namespace

TTargetFolders::TTargetFolders(std::string targetPath, bool makeDirectories)
    : FTargetPath(std::move(targetPath)), FMake(makeDirectories) {}

std::shared_ptr<TFd> TTargetFolders::Open(const std::string& relative) {
    if (FLast && relative == FLastRelative) return FLast;
    if (!FTarget) FTarget = std::make_shared<TFd>(OpenTrustedFolder(FTargetPath, FMake));
    FLast.reset();
    auto folder =
        std::make_shared<TFd>(OpenFolderBelow(FTarget->Get(), FTargetPath, relative, FMake));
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
    return std::unique_ptr<TTargetFile>(new TTargetFile(
        TNewFile::CreateIn(folders.Open(folderPart), leaf, fullPath, false, mayReplace)));
}

void TTargetFile::SetDate(uint32_t dosDate) {
    std::optional<time_t> when = CachedDosDateToTime(dosDate);
    if (!when) return;
    struct timespec times[2] = {{0, UTIME_OMIT}, {*when, 0}};
    ::futimens(FFile->Handle(), times);
}

void TTargetFile::SetAttributes(int16_t attributes) {
    if ((attributes & kAttributeReadOnly) == 0) return;
    struct stat info {};
    if (::fstat(FFile->Handle(), &info) != 0) return;
    ::fchmod(FFile->Handle(), info.st_mode & ~kWriteBits & 07777);
}
