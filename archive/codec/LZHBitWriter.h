#pragma once
// Bit output for the lh1 encoder: codes are packed most significant bit first and written to a
// stream in whole buffers.
#include <cstdint>
#include <vector>

#include "platform/Stream.h"

class TLZHBitWriter {
  public:
    explicit TLZHBitWriter(TStream& dest);
    TLZHBitWriter(const TLZHBitWriter&) = delete;
    TLZHBitWriter& operator=(const TLZHBitWriter&) = delete;

    // Appends the low count bits of code (count 1..56), highest first.
    void PutBits(uint64_t code, int count);

    // Pads the last byte with zero bits and writes everything still buffered.
    void Finish();

    // Bytes written to dest so far.
    int64_t BytesWritten() const { return FWritten; }

  private:
    // Writes the buffered bytes to dest.
    void FlushBuffer();

    TStream& FDest;
    std::vector<uint8_t> FBuffer;
    uint64_t FPending = 0;  // bits not yet in a whole byte, right-aligned
    int FPendingBits = 0;
    int64_t FWritten = 0;
};
