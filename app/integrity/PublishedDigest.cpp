/*
 * Finds the SHA-256 digest of one file in the text of a digest list. Each line that is not blank
 * is parsed before its name is compared, so a malformed line raises even when it concerns another
 * file. The search runs to the end of the text instead of stopping at the first match, which is
 * how a second match is noticed.
 */
#include "app/integrity/PublishedDigest.h"

#include <optional>
#include <sstream>

#include "platform/Exception.h"

namespace {
constexpr size_t kHexDigits = 64;

// The value of a hexadecimal digit, -1 for any other character.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A digest line read: its digest and the name it gives.
struct TDigestLine {
    TSha256Digest Digest{};
    std::string Name;
};

// Reads "<64 hex digits><blanks>[*]<name>"; nothing when line has another form.
std::optional<TDigestLine> ReadDigestLine(const std::string& line) {
    TDigestLine read;
    // Guards the indexing below and demands at least one character after the digits.
    if (line.size() <= kHexDigits) return std::nullopt;
    for (size_t i = 0; i < kHexDigits; ++i) {
        const int value = HexValue(line[i]);
        if (value < 0) return std::nullopt;
        // Two digits fill one byte, the high half first: "a3" gives 10, then 10 << 4 | 3 = 163.
        read.Digest[i / 2] = static_cast<uint8_t>(read.Digest[i / 2] << 4 | value);
    }
    size_t name = line.find_first_not_of(" \t", kHexDigits);
    // A result equal to kHexDigits means no blank follows the digits, as with a longer hash; npos
    // means only blanks do.
    if (name == kHexDigits || name == std::string::npos) return std::nullopt;
    // One "*" is dropped, so a name that itself starts with "*" keeps its own.
    if (line[name] == '*') ++name;
    read.Name = line.substr(name);
    if (read.Name.empty()) return std::nullopt;
    return read;
}

// Whether name, as a digest line gives it, names fileName.
bool NamesFile(const std::string& name, const std::string& fileName) {
    // "dist/a.zip" names "a.zip" but "ba.zip" does not, thanks to the slash.
    return name == fileName || (name.size() > fileName.size() && name.ends_with("/" + fileName));
}
}  // namespace

TSha256Digest PublishedDigestFor(const std::string& text, const std::string& fileName) {
    std::optional<TSha256Digest> found;
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Blank lines count too, so the number in the message is the line's place in the text.
        ++number;
        if (line.ends_with('\r')) line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const std::optional<TDigestLine> read = ReadDigestLine(line);
        if (!read)
            throw Exception("line " + std::to_string(number) +
                            " is not 64 hexadecimal digits, blanks and a file name");
        if (!NamesFile(read->Name, fileName)) continue;
        // Raised even when both lines give the same digest.
        if (found) throw Exception("it names " + fileName + " more than once");
        found = read->Digest;
    }
    if (!found) throw Exception("it names no " + fileName);
    return *found;
}
