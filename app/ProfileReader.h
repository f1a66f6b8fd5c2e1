#pragma once
// A reader of Windows profile (INI) files with the platform's semantics: section and key names
// match without regard to ASCII case, blanks around names and values are dropped, a value in
// matching quotes loses them, the first matching section and key win, lines starting with ';'
// are comments.
#include <cstddef>
#include <optional>
#include <string>

// Copies into buffer (size bytes, size > 1) the value of key in section of fileName, def (without
// trailing blanks) when the file, section or key is missing, and returns its length; a value cut
// to fit returns size - 1. An absent section lists the section names, an absent key the
// section's keys: each ended by a zero, the list by a second one, a cut list returning size - 2.
size_t ReadPrivateProfileString(const std::optional<std::string>& section,
                                const std::optional<std::string>& key, const std::string& def,
                                char* buffer, size_t size, const std::string& fileName);
