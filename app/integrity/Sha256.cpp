/*
 * Writes bytes as hexadecimal text, the high half first, so 10 becomes "0a".
 */
#include "app/integrity/Sha256.h"

std::string DigestHex(std::span<const uint8_t> digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}
