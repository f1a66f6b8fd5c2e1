#pragma once
// The bit source of the LZ decoders: the bits of each input byte, most significant first, in a
// 64-bit buffer whose next bit is bit 63.
#include <bit>
#include <cstdint>
#include <cstring>

#include "archive/codec/CodecState.h"

class TBitReader {
  public:
    // state must outlive the reader; nothing is read until the first Fill. The reader takes
    // input from the state's buffer by itself and hands FInPos back to the state whenever it
    // calls the byte source, so that nothing else may read input while a reader is in use.
    explicit TBitReader(TCompThreadSafety& state)
        : FState(&state), FIn(state.FInPos), FEnd(state.FInEnd) {}

    // Bits Fill guarantees.
    static constexpr int kFilledBits = 56;

    // Tops the buffer up to at least kFilledBits. While the input buffer holds 8 bytes or more,
    // one unaligned load takes as many whole bytes as fit: a call of the byte source per byte
    // cost lh5 a quarter of its time. The load's bits past the last whole byte are those the
    // next Fill brings in again at the same place, so they may stay below the counted bits.
    inline void Fill() {
        if (FEnd - FIn >= 8) {
            uint64_t next;
            std::memcpy(&next, FIn, sizeof next);
            FBits |= FromBigEndian(next) >> FCount;
            int bytes = (63 - FCount) >> 3;
            FIn += bytes;
            FCount += 8 * bytes;
            return;
        }
        *this = FillSlowly(*this);
    }

    // The buffered bits, the next one in bit 63.
    inline uint64_t Window() const { return FBits; }

    // The buffered bits as eight bytes, the next eight bits first in memory order; after a Fill
    // the first kFilledBits / 8 of them are the stream's.
    inline uint64_t WindowBytes() const { return FromBigEndian(FBits); }

    // The next n bits (0..32) as a number, without consuming them; needs n buffered bits.
    inline uint32_t Peek(int n) const { return static_cast<uint32_t>((FBits >> 1) >> (63 - n)); }

    // Drops the next n buffered bits (0..56).
    inline void Skip(int n) {
        FBits <<= n;
        FCount -= n;
    }

    // Takes the next n bits (0..32) as a number.
    inline uint32_t Read(int n) {
        Fill();
        uint32_t value = Peek(n);
        Skip(n);
        return value;
    }

    // Stops the decoder as at damage once it has taken bits past the member's stored data.
    // Past the end the byte source gives zero bytes, which the buffer holds below every real
    // bit; zero bits are valid lh5 block headers that cost no bits per symbol, so a member
    // whose expanded size is too large would otherwise expand into invented bytes.
    void ThrowIfPastEnd() const {
        if (FCount < 8 * FState->FInOverrun) throw TCodecStopped{TCodecEnd::Damaged};
    }

  private:
    // Fill near the input buffer's end: byte by byte from the byte source, which refills,
    // reports progress and gives 0 past the end, counting what a damaged member asks for there.
    // Takes and returns the reader by value, so that a decoder's copy of it may stay in
    // registers.
    static TBitReader FillSlowly(TBitReader reader) {
        reader.ThrowIfPastEnd();
        TCompThreadSafety& state = *reader.FState;
        state.FInPos = const_cast<uint8_t*>(reader.FIn);
        while (reader.FCount < kFilledBits) {
            reader.FBits |= static_cast<uint64_t>(state.GetByte()) << (56 - reader.FCount);
            reader.FCount += 8;
        }
        reader.FIn = state.FInPos;
        reader.FEnd = state.FInEnd;
        return reader;
    }

    static uint64_t FromBigEndian(uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
        return word;
    }

    TCompThreadSafety* FState;
    const uint8_t* FIn;   // the next byte of the state's input buffer
    const uint8_t* FEnd;  // the end of its bytes
    uint64_t FBits = 0;
    int FCount = 0;  // bits of FBits that count, from bit 63 down
};
