#pragma once
// The lh5 bit source: bits of each input byte, most significant first, held in a 64-bit buffer
// that is refilled a byte at a time from the codec's byte source.
#include <cstdint>

#include "CodecState.h"

class TLH5BitReader {
  public:
    // state must outlive the reader; nothing is read until the first Fill.
    explicit TLH5BitReader(TCompThreadSafety& state) : state_(state) {}

    // Tops the buffer up to at least 57 bits; once the input has ended every byte is 0. Asks the
    // byte source for every byte, also past the end, so that it can tell a damaged member.
    inline void Fill() {
        while (count_ <= 56) {
            uint8_t byte = state_.GetByte();
            bits_ |= static_cast<uint64_t>(byte) << (56 - count_);
            count_ += 8;
        }
    }

    // The buffered bits, the next one in bit 63.
    inline uint64_t Window() const { return bits_; }

    // The next n bits (0..32) as a number, without consuming them; needs n buffered bits.
    inline uint32_t Peek(int n) const { return static_cast<uint32_t>((bits_ >> 1) >> (63 - n)); }

    // Drops the next n buffered bits (0..32).
    inline void Skip(int n) {
        bits_ <<= n;
        count_ -= n;
    }

    // Takes the next n bits (0..32) as a number.
    inline uint32_t Read(int n) {
        Fill();
        uint32_t value = Peek(n);
        Skip(n);
        return value;
    }

  private:
    TCompThreadSafety& state_;
    uint64_t bits_ = 0;
    int count_ = 0;
};
