// Reads arbitrary bytes as a profile file: lists its sections and their keys and reads their
// values, checking that a small buffer gives the same text cut as promised, that names match
// without regard to case, and that GetProfile's growing buffer returns values whole.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "OurUtils.h"
#include "ProfileReader.h"

namespace {

using TName = std::optional<std::string>;

// Room for any answer: fuzz inputs are far smaller.
constexpr size_t kRoomySize = 1 << 20;
// Sections, and keys of each section, looked into per input, to keep each run short.
constexpr size_t kNamesLookedAt = 4;

// The answer of the reader for a buffer of exactly size bytes, zeros inside a list included.
std::string Ask(const TName& section, const TName& key, size_t size, const std::string& path) {
    std::vector<char> buffer(size);
    const size_t length = ReadPrivateProfileString(section, key, "", buffer.data(), size, path);
    FuzzCheck(length < size && buffer[length] == '\0', "the answer fits and ends in a zero");
    return std::string(buffer.data(), length);
}

// Checks that a small buffer gets whole the answer that fits, cut as promised the answer that
// does not: a value to size - 1 bytes, a name list to size - 2 ended by two zeros.
void CheckCut(const TName& section, const TName& key, const std::string& whole, size_t size,
              const std::string& path) {
    const std::string cut = Ask(section, key, size, path);
    const bool list = !section || !key;
    const size_t room = list ? size - 2 : size - 1;
    if (whole.size() < size) {
        FuzzCheck(cut == whole, "an answer that fits comes back whole");
    } else {
        FuzzCheck(cut == whole.substr(0, room), "an answer too long is cut to the buffer");
    }
}

// The names of a double-zero-ended list, without the empty ones (they would ask for a list).
std::vector<std::string> NamesOf(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0, end; start < list.size(); start = end + 1) {
        end = std::min(list.find('\0', start), list.size());
        if (end > start && names.size() < kNamesLookedAt)
            names.push_back(list.substr(start, end - start));
    }
    return names;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Checks the value of key in section against a cut read, a read in capitals and GetProfile.
void CheckValue(const std::string& section, const std::string& key, size_t small,
                const std::string& path) {
    const std::string value = Ask(section, key, kRoomySize, path);
    CheckCut(section, key, value, small, path);
    FuzzCheck(Ask(AsciiUpper(section), AsciiUpper(key), kRoomySize, path) == value,
              "names match without regard to case");
    ProfileBufferSize = static_cast<int32_t>(small);
    FuzzCheck(GetProfile(section, key, "", path) == value.substr(0, value.find('\0')),
              "GetProfile returns the value whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzFile file("streamconfig.txt");
    if (size == 0) return 0;
    const size_t small = 2 + data[0] % 30;
    const std::string& path =
        file.Write(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

    const std::string sections = Ask(std::nullopt, std::nullopt, kRoomySize, path);
    CheckCut(std::nullopt, std::nullopt, sections, small, path);
    for (const std::string& section : NamesOf(sections)) {
        const std::string keys = Ask(section, std::nullopt, kRoomySize, path);
        CheckCut(section, std::nullopt, keys, small, path);
        for (const std::string& key : NamesOf(keys)) CheckValue(section, key, small, path);
    }
    return 0;
}
