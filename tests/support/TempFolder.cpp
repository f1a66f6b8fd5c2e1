/*
 * Creates a uniquely named folder, reads and writes files in it, and deletes the whole tree in the
 * destructor. Deletion first restores the owner's rights, and it ignores errors because an
 * exception leaving a destructor would end the program.
 */
#include "tests/support/TempFolder.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

#include "tests/support/Bytes.h"

namespace fs = std::filesystem;

namespace {

// Gives the owner every right on each folder below folder, so that all of it can be removed.
void MakeRemovable(const fs::path& folder) {
    std::error_code ignored;
    // Must come before the listing: a folder without read or search rights cannot be walked.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
        // is_directory follows links, so without the second test a link could change rights
        // outside the tree.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) MakeRemovable(entry.path());
    }
}

}  // namespace

TTempFolder::TTempFolder(const fs::path& parent) {
    // mkdtemp overwrites the six X in place, so this string becomes the real path.
    std::string pattern = (parent / "getsource-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder in " + parent.string());
    FPath = pattern;
}

TTempFolder::~TTempFolder() {
    MakeRemovable(FPath);
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
}

std::string TTempFolder::Write(const std::string& name, const std::string& content) const {
    const std::string path = *this / name;
    WriteFileBytes(path, content);
    return path;
}

std::string TTempFolder::Read(const std::string& name) const {
    return FileBytes(*this / name);
}

void TTempFolder::OpenToReaders() const {
    // Replaces the whole mode, giving 0755.
    fs::permissions(FPath, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

void TTempFolder::OpenToEveryone() const {
    fs::permissions(FPath, fs::perms::all);
}
