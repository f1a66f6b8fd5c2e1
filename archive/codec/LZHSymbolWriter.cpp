#include "archive/codec/LZHSymbolWriter.h"

#include "archive/codec/LZHPositionCode.h"

using namespace lzh;

void TLZHSymbolWriter::EncodeChar(int c) {
    uint64_t code = 0;
    int length = 0;
    // Walking up from the leaf gives the bits last to first; an odd node is a second child.
    for (int node = FTree.FPrnt[c + T]; node != R; node = FTree.FPrnt[node]) {
        code |= static_cast<uint64_t>(node & 1) << length;
        ++length;
    }
    FOutput.PutBits(code, length);
    FTree.UpdateTree(c);
}

void TLZHSymbolWriter::PutMatch(int length, int distance) {
    EncodeChar(length + kLengthBias);
    auto position = static_cast<unsigned>(distance - 1);
    TPositionCode high = kPositionCodes[position >> kPositionLowBits];
    FOutput.PutBits(high.code, high.length);
    FOutput.PutBits(position & ((1u << kPositionLowBits) - 1), kPositionLowBits);
}

int64_t TLZHSymbolWriter::Finish() {
    FOutput.Finish();
    return FOutput.BytesWritten();
}
