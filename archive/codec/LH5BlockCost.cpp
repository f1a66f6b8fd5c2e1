#include "archive/codec/LH5BlockCost.h"

#include "archive/codec/HuffmanCodeLengths.h"
#include "archive/codec/LH5LengthRuns.h"

namespace {
using namespace lh5;

// Bits of a T or P length list, or of its one-symbol form when no length is set.
uint64_t PtListBits(const std::vector<uint8_t>& lengths, int nbit, int zeroRunIndex) {
    const int n = UsedCount(lengths);
    if (n == 0) return 2 * nbit;
    uint64_t bits = nbit;
    for (int i = 0; i < n;) {
        bits += LengthFieldBits(lengths[i++]);
        if (i != zeroRunIndex) continue;
        bits += kTZeroRunBits;
        for (int zeros = 0; zeros < kTZeroRunMax && lengths[i] == 0; ++zeros) ++i;
    }
    return bits;
}

// Bits of the C length list: the T code, then the C lengths in it.
uint64_t CharListBits(const std::vector<uint8_t>& cLengths) {
    if (UsedCount(cLengths) == 0) return 2 * TBIT + 2 * CBIT;
    std::vector<uint32_t> tFrequencies(NT, 0);
    uint64_t extraBits = 0;
    ForEachTSymbol(cLengths, [&](int t, int extra, uint32_t) {
        ++tFrequencies[t];
        extraBits += extra;
    });
    std::vector<uint8_t> tLengths = MakeLimitedCodeLengths(tFrequencies, kMaxCodeLength);
    return PtListBits(tLengths, TBIT, kTZeroRunIndex) + CBIT + CodedBits(tFrequencies, tLengths) +
           extraBits;
}
}  // namespace

uint64_t LH5BlockBits(const std::vector<uint32_t>& cFrequencies,
                      const std::vector<uint32_t>& pFrequencies) {
    constexpr int kCountBits = 16;
    std::vector<uint8_t> cLengths = MakeLimitedCodeLengths(cFrequencies, kMaxCodeLength);
    std::vector<uint8_t> pLengths = MakeLimitedCodeLengths(pFrequencies, kMaxCodeLength);
    return kCountBits + CharListBits(cLengths) + PtListBits(pLengths, PBIT, kNoZeroRunIndex) +
           CodedBits(cFrequencies, cLengths) + CodedBits(pFrequencies, pLengths);
}
