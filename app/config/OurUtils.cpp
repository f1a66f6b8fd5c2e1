/*
 * Wraps the platform's folder walk, the profile reader and the number reader for the rest of the
 * program. Profile lookups parse the file anew on each call and share one buffer size that
 * outlives them. The folder functions open the base first and reach what lies below through its
 * descriptor; making raises on failure, while deleting turns a path error into text.
 */
#include "app/config/OurUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "app/config/ProfileReader.h"
#include "platform/Exception.h"
#include "platform/FolderWalk.h"
#include "platform/Integers.h"
#include "platform/RemoveTree.h"

// Must stay above zero, since doubling could not lift it from there.
int32_t ProfileBufferSize = 4096;

// An empty field and a used-up s both give "": "a,,b" cut at "," yields "a", "", "b", and then ""
// for ever.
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
    // The field leaves s even when def is returned, so the next call reads the one after it.
    return StrToIntDef(NextField(s, separator), def);
}

int32_t StrToIntDef(const std::string& text, int32_t def) {
    return ReadInt32(text, TIntegerForms::Decimal).value_or(def);
}

std::string GetProfile(const std::string& section, const std::string& key, const std::string& def,
                       const std::string& fileName) {
    if (fileName.empty())
        throw Exception("No file specified for GetProfile " + section + ", " + key);
    // Answer takes a missing name, not an empty one, as the request for a list of names.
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
        // A value cut to fit has length size - 1, and so has one that just fits: with 4096 bytes,
        // 4095 characters or more ask again with 8192. A list of names ends here at its first
        // zero, which leaves the first name.
        if (length != buffer.size() - 1) return std::string(buffer.data());
        ProfileBufferSize *= 2;  // the value may have been cut: ask again with more room
    }
}

void EnsureDirectoryBelow(const std::string& base, const std::string& below) {
    try {
        // The base's descriptor is a temporary that stays open until the whole call has returned.
        OpenFolderBelow(OpenTrustedFolder(base, true).Get(), base, below, true);
    } catch (const EOSError&) {
        throw Exception("Can't create directory " + base + "/" + below);
    }
}

void EnsurePrivateDirectoryBelow(const std::string& base, const std::string& below) {
    const std::string shown = base + "/" + below;
    TFd folder;
    try {
        folder = OpenFolderBelow(OpenTrustedFolder(base, true).Get(), base, below, true);
    } catch (const EOSError&) {
        throw Exception("Can't create directory " + shown);
    }
    // Owner and mode are read and changed through the open descriptor, so they concern the very
    // folder that was reached, whatever its path names by now.
    struct stat info {};
    if (fstat(folder.Get(), &info) != 0) throw Exception("Can't create directory " + shown);
    if (info.st_uid != geteuid())
        throw Exception("The folder " + shown + " belongs to another user.");
    constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
    // The mask 07777 drops the file type and keeps the set-id and sticky bits: 0775 becomes 0755.
    if ((info.st_mode & kOthersWrite) &&
        fchmod(folder.Get(), info.st_mode & 07777 & ~kOthersWrite) != 0)
        throw Exception("Can't create directory " + shown);
}

namespace {

// The text that reports failure, none for none.
std::optional<std::string> Report(const std::optional<TPathFailure>& failure) {
    if (!failure) return std::nullopt;
    return "Couldn't remove " + failure->Path + ": " + failure->Reason;
}

}  // namespace

std::optional<std::string> DeleteTree(const std::string& dir) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto [folder, name] = SplitLastName(path);
    if (name.empty()) return std::nullopt;
    try {
        return Report(RemoveTree(OpenTrustedFolder(folder, false).Get(), name, dir));
    } catch (const EPathError& error) {
        // A parent that does not exist means that dir is gone already, which counts as success.
        if (error.ErrorCode == ENOENT) return std::nullopt;
        return Report(error.Failure);
    }
}

std::optional<std::string> DeleteTree(const std::string& base, const std::string& below) {
    const auto [folder, name] = SplitLastName(below);
    const std::string shown = JoinPath(base, below);
    try {
        TFd parent = OpenFolderBelow(OpenTrustedFolder(base, false).Get(), base, folder, false);
        return Report(RemoveTree(parent.Get(), name, shown));
    } catch (const EPathError& error) {
        if (error.ErrorCode == ENOENT) return std::nullopt;
        // Names the whole path asked for, not the folder where the walk stopped, but keeps that
        // folder's reason.
        return Report(TPathFailure{shown, error.ErrorCode, error.Failure.Reason});
    }
}
