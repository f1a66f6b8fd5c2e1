/*
 * Creates a file under a name that must be free at that moment, clearing away a replaceable entry
 * first. The folder is opened first and held, and the check, the removal and the creation all go
 * through its descriptor by bare name. The exclusive open has the last word, so an entry that
 * turns up between those steps is not written to.
 */
#include "platform/NewFile.h"

#include <fcntl.h>

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
// O_EXCL makes the open fail on an existing entry, even a dangling link, so a descriptor gained
// here belongs to a new file.
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Removes what stands at leaf in folder so that the name can be created anew, unless it must
// be kept; raises EPathError for an entry that is kept.
void ClearThePlace(int folder, const std::string& leaf, const std::string& shownPath,
                   bool failIfExists, const TNewFile::TReplaceCheck& mayReplace) {
    if (!TNewFile::CheckThePlace(folder, leaf, shownPath, failIfExists, mayReplace)) return;
    // ENOENT means that the entry went away after the check, which leaves the name as free as
    // removing it would.
    if (::unlinkat(folder, leaf.c_str(), 0) != 0 && errno != ENOENT)
        throw EPathError("", TPathFailure::Of(shownPath, errno));
}

}  // namespace

bool TNewFile::CheckThePlace(int folder, const std::string& leaf, const std::string& shownPath,
                             bool failIfExists, const TReplaceCheck& mayReplace) {
    struct stat info {};
    if (::fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        throw EPathError("", TPathFailure::Of(shownPath, errno));
    }
    if (S_ISLNK(info.st_mode)) throw EPathError("", TPathFailure::Link(shownPath));
    // Called after links are refused but before the other refusals, so it also sees folders and
    // read-only files, and what it raises comes before their errors.
    if (mayReplace) mayReplace(info);
    // Removing a name needs write access to the folder, not to the file, so a read-only file must
    // be caught by its mode: 0444 is refused, 0644 may go. With failIfExists, a folder too reports
    // EEXIST.
    int refusal = 0;
    if (failIfExists)
        refusal = EEXIST;
    else if (S_ISDIR(info.st_mode))
        refusal = EISDIR;
    else if (S_ISREG(info.st_mode) && (info.st_mode & kWriteBits) == 0)
        refusal = EACCES;
    if (refusal != 0) throw EPathError("", TPathFailure::Of(shownPath, refusal));
    return true;
}

void TNewFile::CheckLeaf(const std::string& leaf, const std::string& shownPath) {
    if (leaf.empty() || leaf == "." || leaf == "..")
        throw EPathError("", TPathFailure::Of(shownPath, EISDIR));
}

std::unique_ptr<TNewFile> TNewFile::Create(const std::string& trustedFolder,
                                           const std::string& relative,
                                           const std::string& shownPath, bool makeFolders,
                                           bool failIfExists, mode_t mode) {
    TFd trusted = OpenTrustedFolder(trustedFolder, makeFolders);
    const auto [folderPart, leaf] = SplitLastName(relative);
    // Checked before the walk, so a relative path such as "a/b/", whose last name is empty, is
    // refused before its folders are made.
    CheckLeaf(leaf, shownPath);
    auto folder = std::make_shared<TFd>(
        OpenFolderBelow(trusted.Get(), trustedFolder, folderPart, makeFolders));
    return CreateIn(std::move(folder), leaf, shownPath, failIfExists, {}, mode);
}

std::unique_ptr<TNewFile> TNewFile::CreateAt(const std::string& path, bool failIfExists,
                                             mode_t mode) {
    // A bare "x" gives an empty folder, which is then opened as the current one.
    const auto [folder, leaf] = SplitLastName(path);
    return Create(folder, leaf, path, false, failIfExists, mode);
}

std::unique_ptr<TNewFile> TNewFile::CreateIn(std::shared_ptr<TFd> folder, const std::string& leaf,
                                             const std::string& shownPath, bool failIfExists,
                                             const TReplaceCheck& mayReplace, mode_t mode) {
    CheckLeaf(leaf, shownPath);
    // Most places are free: the exclusive creation is tried first, and what stands in the way
    // is looked at only when it fails.
    int fd = ::openat(folder->Get(), leaf.c_str(), kCreateFlags, mode);
    if (fd < 0 && errno == EEXIST) {
        ClearThePlace(folder->Get(), leaf, shownPath, failIfExists, mayReplace);
        // Tried only once more: if another entry has taken the name meanwhile, this fails with
        // EEXIST and that is raised.
        fd = ::openat(folder->Get(), leaf.c_str(), kCreateFlags, mode);
    }
    if (fd < 0) throw EPathError("", FailureAt(folder->Get(), leaf, shownPath, errno));
    auto stream = std::make_unique<TFileStream>(fd, shownPath);
    return std::unique_ptr<TNewFile>(new TNewFile(std::move(folder), leaf, std::move(stream)));
}

TNewFile::TNewFile(std::shared_ptr<TFd> folder, std::string leaf,
                   std::unique_ptr<TFileStream> stream)
    : FFolder(std::move(folder)), FLeaf(std::move(leaf)), FStream(std::move(stream)) {}

// The name is removed through the held folder descriptor, so the right folder is reached even if
// it was renamed since.
void TNewFile::Remove() {
    FStream->Close();
    ::unlinkat(FFolder->Get(), FLeaf.c_str(), 0);
}
