#pragma once
// Member names are stored in Windows-1252; file names here are UTF-8.
#include <optional>
#include <string>
#include <string_view>

// The UTF-8 text of Windows-1252 bytes. The five bytes the code page leaves unassigned map to
// the control characters of the same number, as Windows maps them.
std::string Cp1252ToUtf8(std::string_view bytes);

// The Windows-1252 bytes of UTF-8 text; none when the text is not valid UTF-8 or holds a
// character the code page lacks.
std::optional<std::string> Utf8ToCp1252(std::string_view text);
