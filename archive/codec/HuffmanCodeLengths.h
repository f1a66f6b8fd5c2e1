#pragma once
// Building static canonical Huffman codes from symbol frequencies, for the lh5 encoder.
#include <cstdint>
#include <vector>

// Code lengths (at most maxLength bits) for the symbols of frequencies, shorter for the more
// frequent. Symbols of frequency 0 get length 0. With fewer than two used symbols every length
// is 0: such an alphabet is sent as a single symbol instead.
std::vector<uint8_t> MakeLimitedCodeLengths(const std::vector<uint32_t>& frequencies,
                                            int maxLength);

// The canonical codes for lengths: numbered in order of increasing length, then of symbol.
std::vector<uint16_t> MakeCanonicalCodes(const std::vector<uint8_t>& lengths);

// Bits of the symbols of frequencies coded with lengths.
uint64_t CodedBits(const std::vector<uint32_t>& frequencies, const std::vector<uint8_t>& lengths);
