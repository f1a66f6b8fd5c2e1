#include "archive/codec/LH5FlatRuns.h"

#include <cmath>

namespace {
// Shorter runs would not pay for the two block headers a flat block costs (its own and that of
// the coded block after it); text brings a match every few bytes, so a run this long is rare
// there.
constexpr size_t kMinFlatRun = 512;
// Bits per byte of the run's own order-0 entropy from which 8 bits cost about as much: a
// Huffman code of its own would come near the entropy only after a header of 256 lengths, and
// the entropy of a few KiB of random bytes counts about 0.1 bit below their 8.
constexpr double kFlatEntropy = 7.6;

bool IsLiteral(uint16_t symbol) {
    return symbol < 256;
}

// Whether the literals symbols[begin..end) take about 8 bits each under any order-0 code.
bool LooksIncompressible(const std::vector<uint16_t>& symbols, size_t begin, size_t end) {
    uint32_t counts[256] = {};
    for (size_t i = begin; i < end; ++i) ++counts[symbols[i]];
    const double total = static_cast<double>(end - begin);
    double bits = 0;
    for (uint32_t count : counts)
        if (count != 0) bits += count * std::log2(total / count);
    return bits >= kFlatEntropy * total;
}
}  // namespace

TLH5SymbolRange FindFlatRun(const std::vector<uint16_t>& symbols, size_t from) {
    size_t i = from;
    while (i < symbols.size()) {
        while (i < symbols.size() && !IsLiteral(symbols[i])) ++i;
        size_t begin = i;
        while (i < symbols.size() && IsLiteral(symbols[i])) ++i;
        if (i - begin >= kMinFlatRun && LooksIncompressible(symbols, begin, i)) return {begin, i};
    }
    return {symbols.size(), symbols.size()};
}
