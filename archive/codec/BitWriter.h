#pragma once
// The bit sink of the lh5 and lh1 encoders: bits go out most significant first, in bytes
// collected in a buffer that is written to the destination stream whenever it fills.
#include <cstdint>

#include "archive/codec/CodecState.h"
#include "platform/Stream.h"

class TBitWriter {
  public:
    // dest must outlive the writer.
    explicit TBitWriter(TStream& dest) : dest_(dest) {}
    TBitWriter(const TBitWriter&) = delete;
    TBitWriter& operator=(const TBitWriter&) = delete;

    // Appends the low n bits (0..56) of value, most significant first.
    inline void Put(int n, uint64_t value) {
        bits_ = (bits_ << n) | (value & ((uint64_t{1} << n) - 1));
        count_ += n;
        while (count_ >= 8) {
            count_ -= 8;
            if (used_ == kCodecBufferSize) FlushBuffer();
            buffer_[used_++] = static_cast<uint8_t>(bits_ >> count_);
        }
    }

    // Pads the last byte with the first bits of padding, a code of paddingLength bits (8 or
    // more; zero bits unless given), writes everything out and returns the bytes written.
    int64_t Finish(uint64_t padding = 0, int paddingLength = 8) {
        if (count_ > 0) Put(8 - count_, padding >> (paddingLength - (8 - count_)));
        FlushBuffer();
        return written_;
    }

  private:
    // Writes the collected bytes to dest.
    void FlushBuffer() {
        dest_.WriteBuffer(buffer_, used_);
        written_ += used_;
        used_ = 0;
    }

    TStream& dest_;
    uint8_t buffer_[kCodecBufferSize];
    int used_ = 0;
    uint64_t bits_ = 0;  // pending bits in the low count_ places (higher bits are stale)
    int count_ = 0;
    int64_t written_ = 0;
};
