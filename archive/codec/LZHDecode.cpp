// The lh1 decoder: adaptive Huffman symbols (literals and match lengths) and fixed-code match
// positions, expanded through a 4 KiB window into the codec's byte sink.
#include <algorithm>
#include <array>
#include <memory>

#include "CodecMethods.h"
#include "LZHAdaptiveTree.h"
#include "LZHPositionCode.h"

namespace {

using namespace lzh;

// Bits kept ready before each symbol. A tree whose root count stays below 0x8000 is at most
// 21 levels deep (a Fibonacci bound on Huffman trees), so one symbol and its position take at
// most 35 bits and one top-up per symbol suffices.
constexpr int kReadyBits = 57;

// The stream's bits, most significant first, taken a byte at a time from the byte source.
class TLZHBitReader {
public:
    explicit TLZHBitReader(TCompThreadSafety& state) : FState(state) {}

    // Tops the buffer up to kReadyBits or more; bytes read at the end of the input count as 0.
    void Fill() {
        while (FGetLen < kReadyBits) {
            uint8_t b = FState.GetByte();
            if (FState.FEndOfInput) b = 0;
            FGetBuf |= static_cast<uint64_t>(b) << (56 - FGetLen);
            FGetLen += 8;
        }
    }

    // Takes the next bit.
    unsigned ReadBit() {
        auto bit = static_cast<unsigned>(FGetBuf >> 63);
        FGetBuf <<= 1;
        --FGetLen;
        return bit;
    }

    // Shows the next n bits (1..32) without taking them.
    unsigned PeekBits(int n) const { return static_cast<unsigned>(FGetBuf >> (64 - n)); }

    // Takes the next n bits (1..32).
    unsigned ReadBits(int n) {
        unsigned bits = PeekBits(n);
        FGetBuf <<= n;
        FGetLen -= n;
        return bits;
    }

private:
    TCompThreadSafety& FState;
    uint64_t FGetBuf = 0;  // unread bits, left-aligned
    int FGetLen = 0;       // number of unread bits in FGetBuf
};

// One member's decoding state: the tree, the window and the bit input.
class TLZHDecoder {
public:
    explicit TLZHDecoder(TCompThreadSafety& state) : FState(state), FInput(state) {
        FTextBuf.fill(kWindowFill);
    }

    // Writes exactly destSize bytes to the byte sink.
    void Run(int32_t destSize);

private:
    // Walks the tree from the root to a leaf and counts the symbol found.
    int DecodeChar();
    // Reads a match position: its upper bits in the fixed prefix code, then the low 6 bits.
    unsigned DecodePosition();
    // Copies length bytes starting at window position from to the sink and the window.
    void CopyMatch(unsigned from, int length);

    inline void Emit(uint8_t b) {
        FState.PutByte(b);
        FTextBuf[FWritePos] = b;
        FWritePos = (FWritePos + 1) & (N - 1);
    }

    TCompThreadSafety& FState;
    TLZHBitReader FInput;
    TLZHTree FTree;
    std::array<uint8_t, N> FTextBuf;
    unsigned FWritePos = kFirstWritePos;
};

int TLZHDecoder::DecodeChar() {
    int c = FTree.RootSon();
    while (c < T) c = FTree.FSon[c + FInput.ReadBit()];
    c -= T;
    FTree.UpdateTree(c);
    return c;
}

unsigned TLZHDecoder::DecodePosition() {
    TPositionPrefix prefix = kPositionDecodeTable[FInput.PeekBits(kPositionPrefixBits)];
    FInput.ReadBits(prefix.length);
    return (static_cast<unsigned>(prefix.high) << kPositionLowBits) |
           FInput.ReadBits(kPositionLowBits);
}

void TLZHDecoder::CopyMatch(unsigned from, int length) {
    for (int k = 0; k < length; ++k) Emit(FTextBuf[(from + k) & (N - 1)]);
}

void TLZHDecoder::Run(int32_t destSize) {
    int32_t done = 0;
    while (done < destSize) {
        FInput.Fill();
        int c = DecodeChar();
        if (c < 256) {
            Emit(static_cast<uint8_t>(c));
            ++done;
            continue;
        }
        unsigned from = (FWritePos - DecodePosition() - 1) & (N - 1);
        // A damaged stream may end on a match longer than what is left; the rest is dropped.
        int length = std::min(c - kLengthBias, destSize - done);
        CopyMatch(from, length);
        done += length;
    }
}

}  // namespace

void LZHDecode(TCompThreadSafety& state, int32_t destSize) {
    if (destSize <= 0) return;
    auto decoder = std::make_unique<TLZHDecoder>(state);
    decoder->Run(destSize);
}
