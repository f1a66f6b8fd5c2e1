/*
 * Prepares names, counts and error messages for display; a stored name is converted to UTF-8
 * before escaping, because the escaping recognises C1 controls by their UTF-8 form.
 */
#include "tools/ToolText.h"

#include <cstdio>

#include "archive/Cp1252.h"

namespace {

// "\xNN" for one byte.
std::string Escaped(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

}  // namespace

std::string EscapeControls(const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, since a negative char would pass the test for below 0x20.
        auto byte = static_cast<unsigned char>(text[i]);
        // After the last byte next is 0, so a final 0xC2 is copied unchanged.
        auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            shown += Escaped(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // C2 85 gives \x85; the extra step skips the byte already shown.
            shown += Escaped(next);  // U+0080..U+009F, as the code page would number it
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

std::string DisplayName(const std::string& stored) {
    return EscapeControls(Cp1252ToUtf8(stored));
}

std::string CountOf(int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string MessageOf(std::exception_ptr error) {
    try {
        // error must not be null; rethrowing lets the handlers sort it by type.
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}
