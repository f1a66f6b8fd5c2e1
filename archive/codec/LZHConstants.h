#pragma once
// Constants of the lh1 bit stream: LZ77 over a 4 KiB window whose literals and match lengths
// share one adaptive Huffman code, with match positions in a fixed prefix code.
#include <cstdint>

namespace lzh {

constexpr int N = 4096;       // window size in bytes; positions wrap modulo N
constexpr int F = 60;         // longest match in bytes
constexpr int kMinMatch = 3;  // shortest match in bytes; shorter repeats go as literals
constexpr int N_CHAR = 256 - kMinMatch + F + 1;  // symbols: 256 literals, then lengths 3..60
constexpr int T = 2 * N_CHAR - 1;                // nodes of the Huffman tree
constexpr int R = T - 1;                         // the root node
constexpr uint16_t MAX_FREQ = 0x8000;  // root count that triggers a rebuild with halved counts
constexpr int kLengthBias = 256 - kMinMatch;  // a match of n bytes is symbol n + kLengthBias
constexpr int kFirstWritePos = N - F;         // the window is written from here on
constexpr uint8_t kWindowFill = ' ';          // what the window holds before it is written
constexpr int kPositionLowBits = 6;           // low bits of a match position sent as they are

static_assert(N_CHAR == 314 && T == 627 && kFirstWritePos == 4036);

}  // namespace lzh
