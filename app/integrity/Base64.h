#pragma once
// Base64 as keys and signatures are written (the standard alphabet, "=" padding), read strictly:
// a text with any other character, a missing or misplaced "=", or bits left over is no base64.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The bytes text encodes; nothing when it is not strict base64.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);
