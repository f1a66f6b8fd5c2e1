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
    FOutput.Put(length, code);
    FTree.UpdateTree(c);
}

void TLZHSymbolWriter::PutMatch(int length, int distance) {
    EncodeChar(length + kLengthBias);
    auto position = static_cast<unsigned>(distance - 1);
    TPositionCode high = kPositionCodes[position >> kPositionLowBits];
    FOutput.Put(high.length, high.code);
    FOutput.Put(kPositionLowBits, position);
}

int64_t TLZHSymbolWriter::Finish() {
    return FOutput.Finish();
}
