#include <stdexcept>

#include "CodecMethods.h"

void LZHDecode(TCompThreadSafety&, int32_t) { throw std::logic_error("LZH decoding not yet available"); }
