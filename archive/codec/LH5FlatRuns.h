#pragma once
// Runs of literals that no code would make much smaller than a byte each, as random or already
// compressed stretches are. The lh5 encoder sends each in a block of its own under the flat code
// (every byte an 8-bit code, the byte itself), which the decoder copies instead of decoding one
// literal at a time, and the blocks around them get codes that random bytes no longer blur.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TLH5SymbolRange {
    size_t begin = 0;
    size_t end = 0;
};

// The first run of literals (C symbols below 256) in symbols[from..] worth a flat block, or an
// empty range at symbols.size() when there is none.
TLH5SymbolRange FindFlatRun(const std::vector<uint16_t>& symbols, size_t from);
