#pragma once
// What the fuzz targets share: a property check that stops the run with a message, and a
// private file that a target rewrites for every input.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// Stops the run (libFuzzer then saves the input) when a property does not hold.
inline void FuzzCheck(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// One file in a private temporary folder; the folder goes when the object does.
class TFuzzFile {
  public:
    explicit TFuzzFile(const std::string& name) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "getsource-fuzz-XXXXXX").string();
        FuzzCheck(mkdtemp(pattern.data()) != nullptr, "a private temporary folder can be made");
        FFolder = pattern;
        FPath = (FFolder / name).string();
    }
    ~TFuzzFile() {
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }
    TFuzzFile(const TFuzzFile&) = delete;
    TFuzzFile& operator=(const TFuzzFile&) = delete;

    // Replaces the file with one holding content and returns its path. A new file, since a
    // file cut short and rewritten is flushed to disk on close, which would slow the search.
    const std::string& Write(const std::string& content) {
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
        std::ofstream out(FPath, std::ios::binary);
        out << content;
        out.close();
        FuzzCheck(out.good(), "the fuzz input can be written to its file");
        return FPath;
    }

  private:
    std::filesystem::path FFolder;
    std::string FPath;
};
