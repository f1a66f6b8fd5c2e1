#include "app/integrity/Base64.h"

namespace {
// The six bits a base64 character stands for, -1 for any other character.
int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    text.remove_suffix(padding);
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const int sextet = SextetOf(c);
        if (sextet < 0) return std::nullopt;
        bits = bits << 6 | static_cast<uint32_t>(sextet);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    // The bits after the last byte must be zero, as an encoder leaves them.
    if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
    return bytes;
}
