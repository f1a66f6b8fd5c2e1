#include "OurUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Exception.h"
#include "ProfileReader.h"

int32_t ProfileBufferSize = 4096;

std::string NextField(std::string& s, const std::string& separator) {
    std::string result;
    if (s.empty()) return result;
    const size_t at = s.find(separator);
    if (at == std::string::npos) {
        result.swap(s);
    } else {
        result = s.substr(0, at);
        s.erase(0, at + 1);
    }
    return result;
}

int32_t NextIntField(std::string& s, const std::string& separator, int32_t def) {
    return StrToIntDef(NextField(s, separator), def);
}

int32_t StrToIntDef(const std::string& text, int32_t def) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {  // from_chars takes a minus sign only
        ++first;
        if (first != last && *first == '-') return def;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    return (error == std::errc() && end == last) ? value : def;
}

std::string GetProfile(const std::string& section, const std::string& key, const std::string& def,
                       const std::string& fileName) {
    if (fileName.empty())
        throw Exception("No file specified for GetProfile " + section + ", " + key);
    const auto absentWhenEmpty = [](const std::string& name) {
        return name.empty() ? std::nullopt : std::optional<std::string>(name);
    };
    // The file is read once; only the answer is asked again with the larger buffer, so a long
    // value costs time in proportion to its length.
    const TProfile profile(fileName);
    for (;;) {
        std::vector<char> buffer(ProfileBufferSize);
        const size_t length = profile.Answer(absentWhenEmpty(section), absentWhenEmpty(key), def,
                                             buffer.data(), buffer.size());
        if (length != buffer.size() - 1) return std::string(buffer.data());
        ProfileBufferSize *= 2;  // the value may have been cut: ask again with more room
    }
}

void EnsureDirectory(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir, error))
        throw Exception("Can't create directory " + dir);
}

namespace {

// Gives the owner write rights on the regular file name in the folder dirFd.
void ClearReadOnlyAt(int dirFd, const char* name) {
    struct stat info;
    if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return;
    fchmodat(dirFd, name, (info.st_mode & 07777) | S_IWUSR, 0);
}

struct TDirCloser {
    void operator()(DIR* listing) const { closedir(listing); }
};

// Removes every entry of the open folder dirFd (taking over the descriptor), never following a
// symbolic link, so that a link to elsewhere goes as a link.
void RemoveEntriesAt(int dirFd) {
    std::unique_ptr<DIR, TDirCloser> listing(fdopendir(dirFd));
    if (!listing) {
        close(dirFd);
        return;
    }
    while (const dirent* entry = readdir(listing.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const int childFd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd >= 0) {
            RemoveEntriesAt(childFd);
            unlinkat(dirFd, name, AT_REMOVEDIR);
        } else {
            ClearReadOnlyAt(dirFd, name);
            unlinkat(dirFd, name, 0);
        }
    }
}

}  // namespace

void DeleteTree(const std::string& dir) {
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        struct stat info;
        if (lstat(dir.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) unlink(dir.c_str());
        return;
    }
    RemoveEntriesAt(dirFd);
    rmdir(dir.c_str());
}

void ClearReadOnly(const std::string& file) {
    ClearReadOnlyAt(AT_FDCWD, file.c_str());
}
