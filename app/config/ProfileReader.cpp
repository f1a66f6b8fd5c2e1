#include "app/config/ProfileReader.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/RegularFile.h"

struct TProfileEntry {
    std::string Key;
    std::string Value;
};

struct TProfileSection {
    std::string Name;
    std::vector<TProfileEntry> Entries;
};

namespace {

// A profile file is a handful of lines; anything near this size is no profile file.
constexpr int64_t kProfileFileMaxMiB = 16;

// s without the blanks and tabs at either end.
std::string TrimBlanks(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// value without one pair of matching quotes around it.
std::string Unquote(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Whether two names are the same without regard to ASCII case.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Adds one line of the file to sections: a section header, a key line or nothing.
void ParseProfileLine(const std::string& rawLine, std::vector<TProfileSection>& sections) {
    const std::string line = TrimBlanks(rawLine);
    if (line.empty() || line[0] == ';') return;
    if (line[0] == '[') {
        const size_t close = line.find(']');
        sections.push_back(
            {TrimBlanks(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)),
             {}});
        return;
    }
    if (sections.empty()) return;  // keys before the first section belong to none
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        sections.back().Entries.push_back({line, ""});
    else
        sections.back().Entries.push_back(
            {TrimBlanks(line.substr(0, equals)), Unquote(TrimBlanks(line.substr(equals + 1)))});
}

// The sections of the profile text content.
std::vector<TProfileSection> ParseProfile(const std::string& content) {
    std::vector<TProfileSection> sections;
    size_t start = 0;
    while (start <= content.size()) {
        const size_t end = std::min(content.find_first_of("\r\n", start), content.size());
        ParseProfileLine(content.substr(start, end - start), sections);
        start = end + 1;
    }
    return sections;
}

// The first section named name without regard to case, or null.
const TProfileSection* FindSection(const std::vector<TProfileSection>& sections,
                                   const std::string& name) {
    for (const TProfileSection& section : sections)
        if (SameName(section.Name, name)) return &section;
    return nullptr;
}

// Copies text with its zero into buffer, cut to size - 1 characters.
size_t CopyValue(const std::string& text, char* buffer, size_t size) {
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length;
}

// Copies names as a double-zero-ended list into buffer, cut to fit.
size_t CopyNameList(const std::vector<std::string>& names, char* buffer, size_t size) {
    std::string list;
    for (const std::string& name : names) list += name + '\0';
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return list.size();
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

}  // namespace

TProfile::TProfile(const std::string& fileName) {
    const auto content = ReadRegularFile(fileName, "Profile file", kProfileFileMaxMiB);
    if (content) Sections = ParseProfile(*content);
}

TProfile::~TProfile() = default;

size_t TProfile::Answer(const std::optional<std::string>& section,
                        const std::optional<std::string>& key, const std::string& def, char* buffer,
                        size_t size) const {
    std::vector<std::string> names;
    if (!section) {
        for (const TProfileSection& each : Sections) names.push_back(each.Name);
        return CopyNameList(names, buffer, size);
    }
    const TProfileSection* found = FindSection(Sections, *section);
    if (!key) {
        if (found)
            for (const TProfileEntry& entry : found->Entries) names.push_back(entry.Key);
        return CopyNameList(names, buffer, size);
    }
    if (found)
        for (const TProfileEntry& entry : found->Entries)
            if (SameName(entry.Key, *key)) return CopyValue(entry.Value, buffer, size);
    return CopyValue(def.substr(0, def.find_last_not_of(' ') + 1), buffer, size);
}

size_t ReadPrivateProfileString(const std::optional<std::string>& section,
                                const std::optional<std::string>& key, const std::string& def,
                                char* buffer, size_t size, const std::string& fileName) {
    return TProfile(fileName).Answer(section, key, def, buffer, size);
}
