#pragma once
// The constants of the lh5 bit stream, shared by its decoder and its encoder.

namespace lh5 {

constexpr int DICBIT = 13;                           // log2 of the window size
constexpr int DICSIZ = 1 << DICBIT;                  // window size, bytes
constexpr int MAXMATCH = 256;                        // longest match, bytes
constexpr int THRESHOLD = 3;                         // shortest match, bytes
constexpr int NC = 256 + MAXMATCH - THRESHOLD + 1;   // literals, then match lengths
constexpr int NP = DICBIT + 1;                       // classes of match distances
constexpr int NT = 16 + 3;                           // codes describing the C code lengths
constexpr int CBIT = 9;                              // width of the C-table count field, bits
constexpr int PBIT = 4;                              // width of the P-table count field, bits
constexpr int TBIT = 5;                              // width of the T-table count field, bits
constexpr int kMatchSymbolOffset = 256 - THRESHOLD;  // symbol c >= 256 copies c - 253 bytes
constexpr int kMaxCodeLength = 16;                   // bits
constexpr int kCharTableBits = 12;                   // look-up width for C codes, bits
constexpr int kSmallTableBits = 8;                   // look-up width for T and P codes, bits
constexpr int kTZeroRunIndex = 3;  // after this many T lengths comes a 2-bit zero count
constexpr int kNoZeroRunIndex = -1;
constexpr int kMaxBlockCodes = 65535;        // C symbols per block (a 16-bit count)
constexpr unsigned char kWindowFill = 0x20;  // the window starts full of spaces

}  // namespace lh5
