#include "archive/Cp1252.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// Code points of the bytes 0x80..0x9F; the other bytes are their own code points.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The code point a Windows-1252 byte stands for.
char32_t CodePointOf(uint8_t b) {
    return b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : b;
}

// Appends code point c (below 0x10000) as UTF-8.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes the UTF-8 character at text[pos], advancing pos; none when the bytes are malformed.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t& pos) {
    auto lead = static_cast<uint8_t>(text[pos++]);
    if (lead < 0x80) return lead;
    int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || lead >= 0xF5 || pos + extra > text.size()) return std::nullopt;
    char32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        auto next = static_cast<uint8_t>(text[pos++]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra]) return std::nullopt;  // over-long form
    return c;
}

// The Windows-1252 byte of code point c, or none.
std::optional<uint8_t> ByteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return static_cast<uint8_t>(c);
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c) return static_cast<uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    // Names are nearly always ASCII, which is UTF-8 as it stands: taken whole.
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char b) { return static_cast<uint8_t>(b) < 0x80; }))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) AppendUtf8(out, CodePointOf(static_cast<uint8_t>(b)));
    return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        std::optional<char32_t> c = NextCodePoint(text, pos);
        if (!c) return std::nullopt;
        std::optional<uint8_t> b = ByteOf(*c);
        if (!b) return std::nullopt;
        out += static_cast<char>(*b);
    }
    return out;
}
