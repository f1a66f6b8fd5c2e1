#include "TargetFile.h"

#include <sys/stat.h>

#include "ArchiveFormat.h"

namespace {
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
}  // namespace

std::unique_ptr<TTargetFile> TTargetFile::Create(const std::string& targetPath,
                                                 const std::string& relative,
                                                 const std::string& fullPath,
                                                 bool makeDirectories) {
    return std::unique_ptr<TTargetFile>(
        new TTargetFile(TNewFile::Create(targetPath, relative, fullPath, makeDirectories, false)));
}

void TTargetFile::SetDate(uint32_t dosDate) {
    std::optional<time_t> when = DosDateToTime(dosDate);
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
