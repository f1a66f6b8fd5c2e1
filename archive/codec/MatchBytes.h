#pragma once
// A quick test the LZ match finders make before comparing a candidate whole.
#include <cstdint>
#include <cstring>

// Whether the four bytes ending at byte end (3 or more) of a and b are equal: a candidate can
// only beat a match of end bytes if it also matches up to the byte past it.
inline bool SameFourBefore(const uint8_t* a, const uint8_t* b, int end) {
    uint32_t x, y;
    std::memcpy(&x, a + end - 3, 4);
    std::memcpy(&y, b + end - 3, 4);
    return x == y;
}
