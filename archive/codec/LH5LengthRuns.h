#pragma once
// How an lh5 block header describes code lengths: the fields of the T and P length lists and
// the T symbols (with their zero runs) that stand for the C lengths. The block writer sends
// them; the thorough parse counts their bits to price a block exactly.
#include <cstdint>
#include <vector>

#include "archive/codec/LH5Format.h"

namespace lh5 {

constexpr int kLengthFieldBits = 3;  // a T or P length below 7 is a 3-bit field
constexpr int kLongLengthMark = 7;   // longer lengths: 111, further ones, a 0
constexpr int kTZeroRunBits = 2;
constexpr int kTZeroRunMax = 3;
constexpr int kShortZeroRunBits = 4;  // T symbol 1: 3..18 zero C lengths
constexpr int kShortZeroRunMin = 3;
constexpr int kShortZeroRunMax = 18;
constexpr int kLongZeroRunMin = 20;  // T symbol 2: 20 or more zero C lengths
constexpr int kCLengthBase = 2;      // C length L is sent as T symbol L + 2

// Number of entries up to the last non-zero length.
inline int UsedCount(const std::vector<uint8_t>& lengths) {
    int n = static_cast<int>(lengths.size());
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// Bits of the field that sends one T or P length.
inline int LengthFieldBits(int length) {
    return length < kLongLengthMark ? kLengthFieldBits : length - kLengthFieldBits;
}

// Calls emit(tSymbol, extraBits, extraValue) for each T symbol describing cLengths.
template <class Emit>
void ForEachTSymbol(const std::vector<uint8_t>& cLengths, Emit emit) {
    const int n = UsedCount(cLengths);
    for (int i = 0; i < n;) {
        if (cLengths[i] != 0) {
            emit(cLengths[i++] + kCLengthBase, 0, 0);
            continue;
        }
        int run = 0;
        while (i < n && cLengths[i] == 0) ++i, ++run;
        if (run == kShortZeroRunMax + 1) {  // 19 has no field of its own: 1 + 18
            emit(0, 0, 0);
            run = kShortZeroRunMax;
        }
        if (run < kShortZeroRunMin)
            for (int k = 0; k < run; ++k) emit(0, 0, 0);
        else if (run <= kShortZeroRunMax)
            emit(1, kShortZeroRunBits, run - kShortZeroRunMin);
        else
            emit(2, CBIT, run - kLongZeroRunMin);
    }
}

}  // namespace lh5
