// Reads arbitrary bytes as a profile file: lists its sections and their keys and reads their
// values, checking that a small buffer gives the same text cut as promised, that names match
// without regard to case, and that GetProfile's growing buffer returns values whole.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/config/OurUtils.h"
#include "app/config/ProfileReader.h"
#include "fuzz/FuzzSupport.h"

namespace {

using TName = std::optional<std::string>;

// Sections, and keys of each section, looked into per input, to keep each run short.
constexpr size_t kNamesLookedAt = 4;

// The questions asked of one profile file, with a buffer big enough for any answer and a small
// one chosen by the input.
class TProfileProbe {
  public:
    TProfileProbe(const std::string& path, size_t fileSize, size_t small)
        : FPath(path), FRoomy(2 * fileSize + 16), FSmall(small) {}

    // Lists the sections, each section's keys and reads each key's value, checking each answer.
    void Run() {
        const std::string sections = Ask(std::nullopt, std::nullopt, FRoomy);
        CheckCut(std::nullopt, std::nullopt, sections);
        for (const std::string& section : NamesOf(sections)) {
            const std::string keys = Ask(section, std::nullopt, FRoomy);
            CheckCut(section, std::nullopt, keys);
            for (const std::string& key : NamesOf(keys)) CheckValue(section, key);
        }
    }

  private:
    // The reader's answer for a buffer of exactly size bytes, zeros inside a list included.
    std::string Ask(const TName& section, const TName& key, size_t size) const {
        std::vector<char> buffer(size);
        const size_t length =
            ReadPrivateProfileString(section, key, "", buffer.data(), size, FPath);
        FuzzCheck(length < size && buffer[length] == '\0', "the answer fits and ends in a zero");
        return std::string(buffer.data(), length);
    }

    // Checks that the small buffer gets whole an answer that fits, and one that does not cut
    // as promised: a value to size - 1 bytes, a name list to size - 2 ended by two zeros.
    void CheckCut(const TName& section, const TName& key, const std::string& whole) const {
        const std::string cut = Ask(section, key, FSmall);
        const size_t room = (!section || !key) ? FSmall - 2 : FSmall - 1;
        if (whole.size() < FSmall) {
            FuzzCheck(cut == whole, "an answer that fits comes back whole");
        } else {
            FuzzCheck(cut == whole.substr(0, room), "an answer too long is cut to the buffer");
        }
    }

    // Checks a value against a cut read, a read with the names in capitals and GetProfile.
    void CheckValue(const std::string& section, const std::string& key) const {
        const std::string value = Ask(section, key, FRoomy);
        CheckCut(section, key, value);
        FuzzCheck(Ask(AsciiUpper(section), AsciiUpper(key), FRoomy) == value,
                  "names match without regard to case");
        ProfileBufferSize = static_cast<int32_t>(FSmall);
        FuzzCheck(GetProfile(section, key, "", FPath) == value.substr(0, value.find('\0')),
                  "GetProfile returns the value whole");
    }

    // The first names of a double-zero-ended list, without empty ones (they ask for a list).
    static std::vector<std::string> NamesOf(const std::string& list) {
        std::vector<std::string> names;
        for (size_t start = 0, end; start < list.size(); start = end + 1) {
            end = std::min(list.find('\0', start), list.size());
            if (end > start && names.size() < kNamesLookedAt)
                names.push_back(list.substr(start, end - start));
        }
        return names;
    }

    // text with its ASCII letters in capitals.
    static std::string AsciiUpper(std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    }

    std::string FPath;
    size_t FRoomy;
    size_t FSmall;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzFile file("streamconfig.txt");
    if (size == 0) return 0;
    const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    TProfileProbe(file.Write(content), content.size(), 2 + data[0] % 30).Run();
    return 0;
}
