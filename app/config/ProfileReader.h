#pragma once
// A reader of Windows profile (INI) files with the platform's semantics: section and key names
// match without regard to ASCII case, blanks around names and values are dropped, a value in
// matching quotes loses them, the first matching section and key win, lines starting with ';'
// are comments.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct TProfileSection;

// One profile file, read once, answering any number of questions.
class TProfile {
  public:
    // Reads fileName; a file that is missing or cannot be opened answers every question with
    // its default. Raises "Profile file <file> is not a regular file" (a FIFO, device or
    // folder, refused without blocking) or "Profile file <file> is larger than 16 MiB".
    explicit TProfile(const std::string& fileName);
    ~TProfile();

    // Copies into buffer (size bytes, size > 1) the value of key in section, def (without
    // trailing blanks) when the file, section or key is missing, and returns its length; a
    // value cut to fit returns size - 1. An absent section lists the section names, an absent
    // key the section's keys: each ended by a zero, the list by a second one, a cut list
    // returning size - 2.
    size_t Answer(const std::optional<std::string>& section, const std::optional<std::string>& key,
                  const std::string& def, char* buffer, size_t size) const;

  private:
    std::vector<TProfileSection> Sections;
};

// TProfile(fileName).Answer(section, key, def, buffer, size): the platform's reader.
size_t ReadPrivateProfileString(const std::optional<std::string>& section,
                                const std::optional<std::string>& key, const std::string& def,
                                char* buffer, size_t size, const std::string& fileName);
