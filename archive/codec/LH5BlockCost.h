#pragma once
// The size of an lh5 block as the block writer sends it, counted without sending it, so that
// the thorough parse can weigh where blocks should end.
#include <cstdint>
#include <vector>

// Bits of a block whose C and P symbols have these frequencies: its header with the code
// lengths, and the codes of its symbols (the plain low bits of the distances not counted).
uint64_t LH5BlockBits(const std::vector<uint32_t>& cFrequencies,
                      const std::vector<uint32_t>& pFrequencies);
