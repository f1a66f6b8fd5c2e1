#include <stdexcept>

#include "CodecMethods.h"

// Encodes source as an lh5 stream (work in progress).
int64_t LH5Encode(TStream& /*source*/, TStream& /*dest*/) {
    throw std::logic_error("LH5 encoding not yet available");
}
