// The lh1 decoder: adaptive Huffman symbols (literals and match lengths) and fixed-code match
// positions, expanded through a 4 KiB window into the codec's byte sink.
#include <algorithm>
#include <array>
#include <cstring>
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

    // Walks the tree from the root to a leaf, a bit per level; returns the leaf's node.
    // The bits live in registers for the walk, away from the tree's stores.
    int WalkToLeaf(const TLZHTree& tree) {
        uint64_t bits = FGetBuf;
        int node = tree.RootSon() + static_cast<int>(bits >> 63);
        int depth = 1;
        bits <<= 1;
        while (tree.FSon[node] < T) {
            node = tree.FSon[node] + static_cast<int>(bits >> 63);
            bits <<= 1;
            ++depth;
        }
        FGetBuf = bits;
        FGetLen -= depth;
        return node;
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
    // Copies length bytes starting at window position from to the window's write position.
    void CopyMatch(unsigned from, int length);
    // Writes one byte at the window's write position.
    void PutLiteral(uint8_t b);
    // Hands the window bytes written since the last hand-over to the byte sink, and starts
    // over at the window's start when it is full.
    void FlushWindow();

    TCompThreadSafety& FState;
    TLZHBitReader FInput;
    TLZHTree FTree;
    std::array<uint8_t, N> FTextBuf;
    unsigned FWritePos = kFirstWritePos;
    unsigned FFlushedTo = kFirstWritePos;  // window bytes before this reached the byte sink
};

int TLZHDecoder::DecodeChar() {
    int leaf = FInput.WalkToLeaf(FTree);
    int c = FTree.FSon[leaf] - T;
    FTree.UpdateLeaf(leaf);
    return c;
}

unsigned TLZHDecoder::DecodePosition() {
    TPositionPrefix prefix = kPositionDecodeTable[FInput.PeekBits(kPositionPrefixBits)];
    FInput.ReadBits(prefix.length);
    return (static_cast<unsigned>(prefix.high) << kPositionLowBits) |
           FInput.ReadBits(kPositionLowBits);
}

void TLZHDecoder::FlushWindow() {
    FState.PutBytes(&FTextBuf[FFlushedTo], static_cast<int32_t>(FWritePos - FFlushedTo));
    if (FWritePos == N) FWritePos = 0;
    FFlushedTo = FWritePos;
}

void TLZHDecoder::PutLiteral(uint8_t b) {
    FTextBuf[FWritePos] = b;
    if (++FWritePos == N) FlushWindow();
}

void TLZHDecoder::CopyMatch(unsigned from, int length) {
    unsigned to = FWritePos;
    auto count = static_cast<unsigned>(length);
    if (from + count <= N && to + count < N) {
        // Neither stretch wraps. A source that ends inside the target repeats its own output
        // and goes byte by byte; any other is an ordinary block move.
        if (from < to && to - from < count) {
            for (unsigned k = 0; k < count; ++k) FTextBuf[to + k] = FTextBuf[from + k];
        } else {
            std::memmove(&FTextBuf[to], &FTextBuf[from], count);
        }
        FWritePos = to + count;
        return;
    }
    // The write position is kept local: byte stores could alias the member.
    for (unsigned k = 0; k < count; ++k) {
        FTextBuf[to] = FTextBuf[(from + k) & (N - 1)];
        if (++to == N) {
            FWritePos = to;
            FlushWindow();
            to = 0;
        }
    }
    FWritePos = to;
}

void TLZHDecoder::Run(int32_t destSize) {
    int32_t done = 0;
    while (done < destSize) {
        FInput.Fill();
        int c = DecodeChar();
        if (c < 256) {
            PutLiteral(static_cast<uint8_t>(c));
            ++done;
            continue;
        }
        unsigned from = (FWritePos - DecodePosition() - 1) & (N - 1);
        // A damaged stream may end on a match longer than what is left; the rest is dropped.
        int length = std::min(c - kLengthBias, destSize - done);
        CopyMatch(from, length);
        done += length;
    }
    FlushWindow();
}

}  // namespace

void LZHDecode(TCompThreadSafety& state, int32_t destSize) {
    if (destSize <= 0) return;
    auto decoder = std::make_unique<TLZHDecoder>(state);
    decoder->Run(destSize);
}
