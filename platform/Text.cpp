/*
 * Trims text and percent-encodes it byte by byte, with the caller's predicate choosing the bytes
 * to encode.
 */
#include "platform/Text.h"

// Bytes compare as unsigned, so those from 0x80 up, such as parts of UTF-8 characters, are kept;
// blanks alone give an empty string.
std::string TrimText(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return text.substr(first, last - first);
}

std::string PercentEncoded(const std::string& text, bool (*mustEncode)(unsigned char byte)) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (mustEncode(c)) {
            out += '%';
            // High half first: byte 0x2F becomes "%2F".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
