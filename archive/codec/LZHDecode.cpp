// The lh1 decoder: adaptive Huffman symbols (literals and match lengths) and fixed-code match
// positions, expanded through a 4 KiB window into the codec's byte sink.
#include <memory>

#include "archive/codec/BitReader.h"
#include "archive/codec/Bmi2Clone.h"
#include "archive/codec/CodecMethods.h"
#include "archive/codec/DecodeHistory.h"
#include "archive/codec/LZHAdaptiveTree.h"
#include "archive/codec/LZHPositionCode.h"

namespace {

using namespace lzh;

// A symbol and its position fit one Fill, and what the longest of them leave of it still holds
// the next walk: the tree is at most kMaxTreeDepth levels deep.
static_assert(kMaxTreeDepth + kPositionPrefixBits + kPositionLowBits + kMaxTreeDepth <=
              TBitReader::kFilledBits);

}  // namespace

// One member's decoding state: the tree, the window and the bit input. Not in the unnamed
// namespace: GCC takes the dispatcher of a cloned function with internal linkage to throw
// nothing, and the end of the input or a cancel, thrown from the loop, then aborts.
class TLZHDecoder {
  public:
    explicit TLZHDecoder(TCompThreadSafety& state)
        : FReader(state), FHistory(state, N, F, kWindowFill) {}

    // Writes exactly destSize bytes to the byte sink.
    void Run(int32_t destSize) {
        FHistory.Produce(destSize, [this](size_t pos, size_t stop) {
            size_t end = Decode(pos, stop);
            FReader.ThrowIfPastEnd();  // before the history hands the bytes on
            return end;
        });
    }

  private:
    // Decodes symbols into the history from pos on until pos reaches stop; returns the new
    // pos, which the last match may take past stop.
    GETSOURCE_WITH_BMI2_CLONE size_t Decode(size_t pos, size_t stop);
    // Walks the tree from the root to the leaf bits lead to, takes those bits from the reader
    // and counts the symbol found.
    inline int DecodeChar(TBitReader& reader, uint64_t bits);
    // Reads a match position: its upper bits in the fixed prefix code, then the low 6 bits.
    static inline unsigned DecodePosition(TBitReader& reader);

    TBitReader FReader;
    TLZHTree FTree;
    TDecodeHistory FHistory;
};

GETSOURCE_WITH_BMI2_CLONE size_t TLZHDecoder::Decode(size_t pos, size_t stop) {
    // The loop works on a copy of the reader: every byte it stores into the history could
    // alias a member, which would then be loaded again after each store.
    TBitReader reader = FReader;
    uint8_t* const history = FHistory.Bytes();
    reader.Fill();
    while (pos < stop) {
        // The walk takes the bits as they were before this Fill, which then stays off its
        // chain of dependent steps: a symbol leaves enough of the bits of the last Fill.
        uint64_t walkBits = reader.Window();
        reader.Fill();
        int c = DecodeChar(reader, walkBits);
        if (c < 256) {
            history[pos++] = static_cast<uint8_t>(c);
            continue;
        }
        int length = c - kLengthBias;
        CopyMatch(history + pos, DecodePosition(reader), length);
        pos += length;
    }
    FReader = reader;
    return pos;
}

int TLZHDecoder::DecodeChar(TBitReader& reader, uint64_t bits) {
    int depth;
    intptr_t leaf = FTree.WalkToLeaf(bits, depth);
    reader.Skip(depth);
    int symbol = FTree.FSon[leaf] - T;
    FTree.UpdateLeaf(static_cast<int>(leaf), depth);
    return symbol;
}

unsigned TLZHDecoder::DecodePosition(TBitReader& reader) {
    TPositionPrefix prefix = kPositionDecodeTable[reader.Peek(kPositionPrefixBits)];
    int bits = prefix.length + kPositionLowBits;
    unsigned low = reader.Peek(bits) & ((1u << kPositionLowBits) - 1);
    reader.Skip(bits);
    return (static_cast<unsigned>(prefix.high) << kPositionLowBits) | low;
}

void LZHDecode(TCompThreadSafety& state, int32_t destSize) {
    if (destSize <= 0) return;
    auto decoder = std::make_unique<TLZHDecoder>(state);
    decoder->Run(destSize);
}
