#pragma once
// Small text helpers of the runtime library that the program and the protocols share.
#include <string>

// text without the blanks and control characters at either end.
std::string TrimText(const std::string& text);

// text with each byte for which mustEncode holds written as "%" and two upper-case hex digits.
std::string PercentEncoded(const std::string& text, bool (*mustEncode)(unsigned char byte));
