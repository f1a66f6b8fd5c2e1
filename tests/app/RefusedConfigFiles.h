#pragma once
// The things a configuration file beside the program must not be, each made at a path, with
// the end of the refusal its reader gives: none of them may hang or flood the reader.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

struct TRefusedConfigFile {
    std::string Kind;
    std::function<bool(const std::string& path)> Make;  // false when it could not be made
    std::string Refusal;                                // what follows "<what> <path>"
};

inline std::vector<TRefusedConfigFile> RefusedConfigFiles() {
    return {
        {"FIFO without a writer",
         [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
         " is not a regular file"},
        {"link to an endless device",
         [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; },
         " is not a regular file"},
        {"folder", [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; },
         " is not a regular file"},
        {"link that leads to itself",
         [](const std::string& path) { return symlink(path.c_str(), path.c_str()) == 0; },
         " cannot be read: Too many levels of symbolic links"},
        {"file of 16 MiB and one byte",
         [](const std::string& path) {
             std::ofstream(path) << "[Options]\n";
             return truncate(path.c_str(), (16 << 20) + 1) == 0;
         },
         " is larger than 16 MiB"},
    };
}
