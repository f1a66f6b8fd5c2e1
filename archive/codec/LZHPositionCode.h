#pragma once
// The fixed prefix code for the upper 6 bits of an lh1 match position: shorter codes for
// nearer matches, assigned canonically in increasing order of the upper bits.
#include <array>
#include <cstdint>

namespace lzh {

constexpr int kPositionHighValues = 64;  // values of the upper 6 bits
constexpr int kPositionPrefixBits = 8;   // the longest code, in bits

struct TPositionCode {
    uint8_t code;    // right-aligned
    uint8_t length;  // in bits, 3..8
};

struct TPositionPrefix {
    uint8_t high;    // the upper 6 bits of the position
    uint8_t length;  // bits of the 8-bit prefix that belong to the code
};

// Code length for each value of the upper bits: 1 value of 3 bits, 3 of 4, 8 of 5, 12 of 6,
// 24 of 7 and 16 of 8.
constexpr uint8_t PositionCodeLength(int high) {
    if (high < 1) return 3;
    if (high < 4) return 4;
    if (high < 12) return 5;
    if (high < 24) return 6;
    if (high < 48) return 7;
    return 8;
}

// The canonical code of every value of the upper bits.
constexpr std::array<TPositionCode, kPositionHighValues> MakePositionCodes() {
    std::array<TPositionCode, kPositionHighValues> codes{};
    int code = 0;
    int length = PositionCodeLength(0);
    for (int high = 0; high < kPositionHighValues; ++high) {
        int wanted = PositionCodeLength(high);
        code <<= wanted - length;
        length = wanted;
        codes[high] = {static_cast<uint8_t>(code), static_cast<uint8_t>(length)};
        ++code;
    }
    return codes;
}

// For each 8-bit prefix of the stream, the value of the upper bits whose code starts it.
constexpr std::array<TPositionPrefix, 1 << kPositionPrefixBits> MakePositionDecodeTable() {
    std::array<TPositionPrefix, 1 << kPositionPrefixBits> table{};
    auto codes = MakePositionCodes();
    for (int high = 0; high < kPositionHighValues; ++high) {
        int spare = kPositionPrefixBits - codes[high].length;
        int first = codes[high].code << spare;
        for (int prefix = first; prefix < first + (1 << spare); ++prefix)
            table[prefix] = {static_cast<uint8_t>(high), codes[high].length};
    }
    return table;
}

inline constexpr auto kPositionCodes = MakePositionCodes();
inline constexpr auto kPositionDecodeTable = MakePositionDecodeTable();

static_assert(kPositionCodes[1].code << 4 == 0x20 && kPositionCodes[4].code << 3 == 0x50);
static_assert(kPositionCodes[12].code << 2 == 0x90 && kPositionCodes[24].code << 1 == 0xC0);
static_assert(kPositionCodes[48].code == 0xF0 && kPositionCodes[63].code == 0xFF);

}  // namespace lzh
