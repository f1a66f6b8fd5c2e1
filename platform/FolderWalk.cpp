/*
 * Opens folders through descriptors, so that each step of a path is resolved from a folder already
 * held open. The starting folder is opened by its whole path; the walk below it then cuts the
 * relative path at each slash, opens or makes that one part, and lets the child take the parent's
 * place. A step that fails is turned into an error that carries the path walked so far and its
 * errno.
 */
#include "platform/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// O_NOFOLLOW refuses a link only in the last part of a path, so these flags protect a walk only
// when one name is opened at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folder name of folder, creating it first when it is missing and make is set.
int OpenOrMakeFolder(int folder, const std::string& name, const std::string& shown, bool make) {
    int fd = ::openat(folder, name.c_str(), kFolderFlags);
    if (fd >= 0 || errno != ENOENT || !make) return fd;
    // EEXIST is no failure: another process may have made the entry since the first open. The
    // second open then decides whether it is a real folder.
    if (::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST)
        RaiseOSError("Cannot create directory \"" + shown + "\"", errno);
    return ::openat(folder, name.c_str(), kFolderFlags);
}

}  // namespace

TPathFailure TPathFailure::Of(const std::string& path, int error) {
    return {path, error, std::strerror(error)};
}

TPathFailure TPathFailure::Link(const std::string& path) {
    return {path, ELOOP, "\"" + path + "\" is a symbolic link, which is not followed"};
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::pair<std::string, std::string> SplitLastName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<std::string> PartBelow(const std::string& folder, const std::string& path) {
    // The prefix ends in a slash so that only whole names match: for "/a", the path "/a/b" gives
    // "b" while "/ab" gives none.
    const std::string prefix = JoinPath(folder, "");
    if (folder.empty() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return path.substr(prefix.size());
}

TFd OpenTrustedFolder(const std::string& path, bool make) {
    const std::string folder = path.empty() ? "." : path;
    if (make) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) RaiseOSError("Cannot create directory \"" + folder + "\"", error.value());
    }
    TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen()) throw EPathError("", TPathFailure::Of(folder, errno));
    return fd;
}

TFd OpenFolderBelow(int base, const std::string& shownBase, const std::string& relative,
                    bool make) {
    // Opening "." yields a descriptor of the walk's own, so closing it on the way down leaves the
    // caller's base open.
    TFd folder(::openat(base, ".", kFolderFlags));
    if (!folder.IsOpen()) throw EPathError("", TPathFailure::Of(shownBase, errno));
    std::string shown = shownBase;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        shown = JoinPath(shown, part);
        if (part == "..") throw EPathError("", TPathFailure::Of(shown, EINVAL));
        TFd next(OpenOrMakeFolder(folder.Get(), part, shown, make));
        if (!next.IsOpen()) throw EPathError("", FailureAt(folder.Get(), part, shown, errno));
        // The move swaps the two descriptors, so the parent is closed when next goes out of scope.
        folder = std::move(next);
    }
    return folder;
}

TPathFailure FailureAt(int folder, const std::string& name, const std::string& shownPath,
                       int error) {
    struct stat info {};
    // A link refused under O_DIRECTORY can report ENOTDIR, just as a plain file does, so the entry
    // itself is looked at to tell them apart.
    if ((error == ENOTDIR || error == ELOOP) &&
        ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return TPathFailure::Link(shownPath);
    return TPathFailure::Of(shownPath, error);
}
