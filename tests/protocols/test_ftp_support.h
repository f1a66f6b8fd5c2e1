#pragma once
// Small helpers shared by the FTP tests: the remote file name, test data, files and folders.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The remote file name the download run asks for, language 3.
inline const char kFtpFileName[] = "Source/Source3/Source_3.lzh";

// Bytes that differ from block to block, so that a misplaced block shows.
inline std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 8192);
    return data;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh temporary folder that any user may read, removed at the end of the test.
class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/ftp-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
        ::chmod(path_.c_str(), 0755);
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Lets every user write here too, for servers that drop their privileges.
    void OpenToEveryone() const { ::chmod(path_.c_str(), 0777); }

  private:
    std::string path_;
};
