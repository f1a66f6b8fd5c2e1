/*
 * Creates a randomly named file beside the final path, lets the caller fill it through the stream,
 * and renames it in Commit. FCommitted alone keeps the destructor from unlinking the partial name,
 * so an exception anywhere before the end of Commit removes the file. Commit leaves the stream
 * open.
 */
#include "archive/PartialFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/Exception.h"

namespace {

constexpr int kNameAttempts = 100;

// A hidden name beside path that ends in a random suffix.
std::string PartialName(const std::string& path, std::mt19937_64& random) {
    std::filesystem::path full(path);
    // Needs 23 bytes: the dot, 16 hex digits, ".part" and the final null.
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.part",
                  static_cast<unsigned long long>(random()));
    std::string name = "." + full.filename().string() + suffix;
    return full.has_parent_path() ? (full.parent_path() / name).string() : name;
}

}  // namespace

TPartialFile::TPartialFile(const std::string& path) : FPath(path) {
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        FPartialPath = PartialName(path, random);
        // A fresh name for every attempt: the file is new, and the user's umask applies to it.
        int fd = ::open(FPartialPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FStream = std::make_unique<TFileStream>(fd, path);
            return;
        }
        // Another name helps only against a name already taken; other errors go straight to the
        // message below.
        if (errno != EEXIST) break;
    }
    RaiseOSError("Cannot create file \"" + path + "\"", errno);
}

TPartialFile::~TPartialFile() {
    FStream.reset();
    if (!FCommitted) ::unlink(FPartialPath.c_str());
}

void TPartialFile::Commit() {
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(FStream->Handle()) != 0) RaiseOSError("Cannot write \"" + FPath + "\"", errno);
    if (::rename(FPartialPath.c_str(), FPath.c_str()) != 0) {
        RaiseOSError("Cannot create file \"" + FPath + "\"", errno);
    }
    FCommitted = true;
}
