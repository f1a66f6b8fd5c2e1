#pragma once
// The SHA-256 digest of a file (hashed by THash with EVP_sha256()) and its written form.
#include <array>
#include <cstdint>
#include <span>
#include <string>

using TSha256Digest = std::array<uint8_t, 32>;

// The bytes of a digest as lower-case hexadecimal digits, two per byte.
std::string DigestHex(std::span<const uint8_t> digest);
