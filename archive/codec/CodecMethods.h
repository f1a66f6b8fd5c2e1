#pragma once
// The member methods: decoders run by RunCodec on the codec state, and the encoders the archive
// writer uses. Encoders read source from its position to its end and append the coded stream
// to dest, returning the number of bytes written; they stream and never hold the data whole.
#include <cstdint>

#include "archive/codec/CodecState.h"

void StoreCopy(TCompThreadSafety& state);
void RLEDecode(TCompThreadSafety& state);
void LZHDecode(TCompThreadSafety& state, int32_t destSize);
void LH5Decode(TCompThreadSafety& state, int32_t destSize);

int64_t RLEEncode(TStream& source, TStream& dest);
int64_t LZHEncode(TStream& source, TStream& dest);
int64_t LZHEncodeBest(TStream& source, TStream& dest);  // smaller, several times slower
int64_t LH5Encode(TStream& source, TStream& dest);
