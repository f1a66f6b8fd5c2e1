#pragma once
// Test data made from fixed seeds, so that every run sees the same bytes.
#include <cstdint>
#include <random>
#include <vector>

// Random bytes from a fixed seed.
inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}
