#include "archive/codec/LH5FlatRuns.h"

#include <cmath>

namespace {
// Bits per byte of the run's own order-0 entropy from which 8 bits cost about as much: a
// Huffman code of its own would come near the entropy only after a header of 256 lengths, and
// the entropy of a few KiB of random bytes counts about 0.1 bit below their 8.
constexpr double kFlatEntropy = 7.6;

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

bool IsFlatRun(const std::vector<uint16_t>& symbols, size_t begin, size_t end) {
    return end - begin >= kMinFlatRun && LooksIncompressible(symbols, begin, end);
}
