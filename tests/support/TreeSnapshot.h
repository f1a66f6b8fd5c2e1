#pragma once
// What a folder holds, for tests that check that nothing changed there: every entry below it
// with its kind and permission bits, a file's bytes and a link's target (links are listed, not
// followed).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

inline std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = fs::symlink_status(entry.path());
        std::string what = std::to_string(static_cast<int>(status.type())) + " " +
                           std::to_string(static_cast<int>(status.permissions()));
        if (status.type() == fs::file_type::regular) {
            std::ifstream in(entry.path(), std::ios::binary);
            what += " " + std::string(std::istreambuf_iterator<char>(in), {});
        } else if (status.type() == fs::file_type::symlink) {
            what += " -> " + fs::read_symlink(entry.path()).string();
        }
        entries[fs::relative(entry.path(), root).string()] = what;
    }
    return entries;
}
