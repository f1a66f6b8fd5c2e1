#pragma once
// A fresh folder for one test, removed with everything in it at the end, also what a test left
// without write or search rights.
#include <filesystem>
#include <string>

class TTempFolder {
  public:
    // A folder in parent, by default the system's temporary folder; raises when it cannot be made.
    explicit TTempFolder(
        const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Path() const { return FPath; }
    // The same folder as a file-system path.
    std::filesystem::path Root() const { return FPath; }
    // The path of name inside the folder ("" gives the folder with a trailing "/").
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

    // Writes content as the file name inside the folder and returns its path.
    std::string Write(const std::string& name, const std::string& content) const;
    // The bytes of the file name inside the folder, "" when it cannot be read.
    std::string Read(const std::string& name) const;

    // Lets every user read the folder (servers that read as another user), or also write there
    // (servers that drop their privileges before they write).
    void OpenToReaders() const;
    void OpenToEveryone() const;

  private:
    std::string FPath;
};
