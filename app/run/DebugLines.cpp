/*
 * Prepares protocol text for the debug list. DebugLineItems takes line after line off its own copy
 * of the text and masks each before the prefix goes on, because the masking looks at how a line
 * starts. WithControlsShown works apart from this and escapes instead of splitting.
 */
#include "app/run/DebugLines.h"

#include "app/integrity/Sha256.h"

namespace {

const std::string kPasswordCommand = "PASS ";
const std::string kProxyCredentials = "Proxy-Authorization";

// line with any password it carries hidden.
std::string MaskPasswords(const std::string& line) {
    if (line.starts_with(kPasswordCommand)) return MaskAfter(line, kPasswordCommand.size());
    if (line.starts_with(kProxyCredentials)) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos) return MaskAfter(line, colon + 1);
    }
    return line;
}

// Cuts the first line off text, with the CR that ends it and an LF right after that CR.
std::string TakeLine(std::string& text) {
    // "a\r\nb\nc" gives "a", then "b\nc"; a CR with nothing before it gives an empty line, which
    // still becomes an item.
    const size_t cr = text.find('\r');
    std::string line;
    if (cr == std::string::npos) {
        line.swap(text);
        return line;
    }
    line = text.substr(0, cr);
    text.erase(0, cr + 1);
    if (!text.empty() && text.front() == '\n') text.erase(0, 1);
    return line;
}

}  // namespace

std::string MaskAfter(const std::string& line, size_t keep) {
    // "PASS abc" with keep 5 gives "PASS ***".
    if (line.size() <= keep) return line;
    return line.substr(0, keep) + std::string(line.size() - keep, '*');
}

std::vector<std::string> DebugLineItems(const std::string& prefix, std::string text) {
    std::vector<std::string> items;
    while (!text.empty()) items.push_back(prefix + MaskPasswords(TakeLine(text)));
    return items;
}

std::string WithControlsShown(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 on, as in UTF-8 letters, do not compare as below 0x20;
        // a tab becomes \x09.
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte != 0x7f)
            shown += c;
        else
            shown += "\\x" + DigestHex(std::span(&byte, 1));
    }
    return shown;
}
