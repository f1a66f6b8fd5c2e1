#pragma once
// Whole numbers read from text as the system's string-to-integer conversion reads them.
#include <cstdint>
#include <optional>
#include <string>

// How a number may be written besides decimal digits.
enum class TIntegerForms {
    Decimal,       // an optional sign and decimal digits
    DecimalOrHex,  // also "$" or "0x" after the sign, then hexadecimal digits
};

// text as a signed 32-bit integer written in forms, nothing before or after it; none when text
// is not one or does not fit.
std::optional<int32_t> ReadInt32(const std::string& text, TIntegerForms forms);
