#include <stdexcept>

#include "CodecMethods.h"

int64_t LZHEncode(TStream&, TStream&) { throw std::logic_error("LZH encoding not yet available"); }
