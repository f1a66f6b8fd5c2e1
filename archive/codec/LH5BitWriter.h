#pragma once
// The lh5 bit sink: bits go out most significant first, in bytes collected in a buffer that is
// written to the destination stream whenever it fills.
#include <cstdint>

#include "platform/Stream.h"

class TLH5BitWriter {
  public:
    // dest must outlive the writer.
    explicit TLH5BitWriter(TStream& dest) : dest_(dest) {}
    TLH5BitWriter(const TLH5BitWriter&) = delete;
    TLH5BitWriter& operator=(const TLH5BitWriter&) = delete;

    // Appends the low n bits (0..32) of value, most significant first.
    inline void Put(int n, uint32_t value) {
        bits_ = (bits_ << n) | value;
        count_ += n;
        while (count_ >= 8) {
            count_ -= 8;
            if (used_ == kBufferSize) FlushBuffer();
            buffer_[used_++] = static_cast<uint8_t>(bits_ >> count_);
        }
    }

    // Pads the last byte with zero bits, writes everything out and returns the bytes written.
    int64_t Finish() {
        if (count_ > 0) Put(8 - count_, 0);
        FlushBuffer();
        return written_;
    }

  private:
    static constexpr int kBufferSize = 8192;  // bytes per stream write

    // Writes the collected bytes to dest.
    void FlushBuffer() {
        dest_.WriteBuffer(buffer_, used_);
        written_ += used_;
        used_ = 0;
    }

    TStream& dest_;
    uint8_t buffer_[kBufferSize];
    int used_ = 0;
    uint64_t bits_ = 0;  // pending bits in the low count_ places (higher bits are stale)
    int count_ = 0;
    int64_t written_ = 0;
};
