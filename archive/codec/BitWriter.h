#pragma once
// The bit sink of the lh5 and lh1 encoders: bits go out most significant first, in bytes
// collected in a buffer that is written to the destination stream whenever it fills.
#include <cstdint>

#include "archive/codec/CodecState.h"
#include "platform/Stream.h"

class TBitWriter {
  public:
    // dest must outlive the writer.
    explicit TBitWriter(TStream& dest) : FDest(dest) {}
    TBitWriter(const TBitWriter&) = delete;
    TBitWriter& operator=(const TBitWriter&) = delete;

    // Appends the low n bits (0..56) of value, most significant first.
    inline void Put(int n, uint64_t value) {
        FBits = (FBits << n) | (value & ((uint64_t{1} << n) - 1));
        FCount += n;
        while (FCount >= 8) {
            FCount -= 8;
            if (FUsed == kCodecBufferSize) FlushBuffer();
            FBuffer[FUsed++] = static_cast<uint8_t>(FBits >> FCount);
        }
    }

    // Pads the last byte with the first bits of padding, a code of paddingLength bits (8 or
    // more; zero bits unless given), writes everything out and returns the bytes written.
    int64_t Finish(uint64_t padding = 0, int paddingLength = 8) {
        if (FCount > 0) Put(8 - FCount, padding >> (paddingLength - (8 - FCount)));
        FlushBuffer();
        return FWritten;
    }

  private:
    // Writes the collected bytes to dest.
    void FlushBuffer() {
        FDest.WriteBuffer(FBuffer, FUsed);
        FWritten += FUsed;
        FUsed = 0;
    }

    TStream& FDest;
    uint8_t FBuffer[kCodecBufferSize];
    int FUsed = 0;
    uint64_t FBits = 0;  // pending bits in the low FCount places (higher bits are stale)
    int FCount = 0;
    int64_t FWritten = 0;
};
