#include <stdexcept>

#include "CodecMethods.h"

// Decodes one lh5 member (work in progress).
void LH5Decode(TCompThreadSafety& /*state*/, int32_t destSize) {
    if (destSize == 0) return;
    throw std::logic_error("LH5 decoding not yet available");
}
