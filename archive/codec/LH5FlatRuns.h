#pragma once
// Runs of literals that no code would make much smaller than a byte each, as random or already
// compressed stretches are. The lh5 encoder sends each in a block of its own under the flat code
// (every byte an 8-bit code, the byte itself), which the decoder copies instead of decoding one
// literal at a time, and the blocks around them get codes that random bytes no longer blur.
#include <cstddef>
#include <cstdint>
#include <vector>

// Runs of literals shorter than this would not pay for the two block headers a flat block costs
// (its own and that of the coded block after it); text brings a match every few bytes, so a run
// this long is rare there.
constexpr size_t kMinFlatRun = 512;

// Whether the literals symbols[begin..end), a run of at least kMinFlatRun, are worth a flat
// block.
bool IsFlatRun(const std::vector<uint16_t>& symbols, size_t begin, size_t end);
