#include "platform/RemoveTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder on the way down: its name in its parent, its identity for the way back up, and
// the entries in it that could not be removed.
struct TLevel {
    std::string Name;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::unordered_set<std::string> Kept;
};

struct TDirCloser {
    void operator()(DIR* listing) const { closedir(listing); }
};

// A removal under way: the folders from the top down to the one open now, and the first
// failure met.
class TTreeRemoval {
  public:
    explicit TTreeRemoval(const std::string& shownTop) : ShownTop(shownTop) {}

    // Empties the folder open in folder (named name) and everything below it, leaving the
    // folder itself for the caller to remove.
    void EmptyFolder(TFd folder, const std::string& name);

    std::optional<TPathFailure> Failure;

  private:
    void Note(TPathFailure failure);
    void Push(const TFd& folder, const std::string& name);
    std::string ShownPath(const std::string& entry) const;
    std::string RemoveFilesUntilSubfolder(int folder);
    bool GoUp(TFd& current);

    std::string ShownTop;
    std::vector<TLevel> Levels;
};

// Keeps failure unless an earlier one is known: the first says best what went wrong.
void TTreeRemoval::Note(TPathFailure failure) {
    if (!Failure) Failure = std::move(failure);
}

// Records the folder open in folder, named name in its parent, as the new bottom level.
void TTreeRemoval::Push(const TFd& folder, const std::string& name) {
    struct stat info {};
    ::fstat(folder.Get(), &info);
    Levels.push_back({name, info.st_dev, info.st_ino, {}});
}

// The path of entry in the bottom folder as failures name it (the bottom folder itself for an
// empty entry); built only for a failure, as it grows with the depth.
std::string TTreeRemoval::ShownPath(const std::string& entry) const {
    std::string path = ShownTop;
    for (size_t i = 1; i < Levels.size(); ++i) path = JoinPath(path, Levels[i].Name);
    return entry.empty() ? path : JoinPath(path, entry);
}

// Removes the entries of the open folder that are no folders and returns the name of its
// first sub-folder not kept, or "" when none is left.
std::string TTreeRemoval::RemoveFilesUntilSubfolder(int folder) {
    TFd listingFd(::openat(folder, ".", kFolderFlags));
    DIR* opened = listingFd.IsOpen() ? ::fdopendir(listingFd.Get()) : nullptr;
    if (!opened) {
        Note(TPathFailure::Of(ShownPath(""), errno));
        return "";
    }
    listingFd.Release();
    std::unique_ptr<DIR, TDirCloser> listing(opened);
    TLevel& level = Levels.back();
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || level.Kept.count(name)) continue;
        bool isFolder = entry->d_type == DT_DIR;
        struct stat info {};
        if (entry->d_type == DT_UNKNOWN &&
            ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            isFolder = S_ISDIR(info.st_mode);
        if (isFolder) return name;
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            Note(TPathFailure::Of(ShownPath(name), errno));
            level.Kept.insert(name);
        }
    }
    return "";
}

// Leaves the bottom folder (open in current) for its parent and removes it there; false when
// the parent is no longer the folder that was left, as the tree was moved meanwhile.
bool TTreeRemoval::GoUp(TFd& current) {
    const TLevel done = std::move(Levels.back());
    Levels.pop_back();
    TFd up(::openat(current.Get(), "..", kFolderFlags));
    struct stat info {};
    if (!up.IsOpen() || ::fstat(up.Get(), &info) != 0 || info.st_dev != Levels.back().Device ||
        info.st_ino != Levels.back().Inode) {
        Note({ShownPath(done.Name), ESTALE, "the folder was moved while it was being removed"});
        return false;
    }
    current = std::move(up);
    if (::unlinkat(current.Get(), done.Name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        Note(TPathFailure::Of(ShownPath(done.Name), errno));
        Levels.back().Kept.insert(done.Name);
    }
    return true;
}

void TTreeRemoval::EmptyFolder(TFd folder, const std::string& name) {
    TFd current = std::move(folder);
    Push(current, name);
    for (;;) {
        const std::string sub = RemoveFilesUntilSubfolder(current.Get());
        if (sub.empty()) {
            if (Levels.size() == 1 || !GoUp(current)) return;
            continue;
        }
        TFd next(::openat(current.Get(), sub.c_str(), kFolderFlags));
        if (next.IsOpen()) {
            Push(next, sub);
            current = std::move(next);
        } else if (errno != ENOENT) {
            Note(FailureAt(current.Get(), sub, ShownPath(sub), errno));
            Levels.back().Kept.insert(sub);
        }
    }
}

}  // namespace

std::optional<TPathFailure> RemoveTree(int parent, const std::string& name,
                                       const std::string& shownPath) {
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(TPathFailure::Of(shownPath, errno));
    TTreeRemoval removal(shownPath);
    int removeFlags = 0;
    if (S_ISDIR(info.st_mode)) {
        TFd folder(::openat(parent, name.c_str(), kFolderFlags));
        if (!folder.IsOpen())
            return errno == ENOENT ? std::nullopt
                                   : std::optional(FailureAt(parent, name, shownPath, errno));
        removal.EmptyFolder(std::move(folder), name);
        removeFlags = AT_REMOVEDIR;
    }
    if (::unlinkat(parent, name.c_str(), removeFlags) != 0 && errno != ENOENT)
        return removal.Failure ? removal.Failure : TPathFailure::Of(shownPath, errno);
    return removal.Failure;
}
