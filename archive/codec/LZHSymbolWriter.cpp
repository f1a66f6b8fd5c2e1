#include "archive/codec/LZHSymbolWriter.h"

#include "archive/codec/LZHPositionCode.h"

using namespace lzh;

uint64_t TLZHSymbolWriter::CodeOfLeaf(int leaf, int& length) const {
    uint64_t code = 0;
    length = 0;
    // Walking up from the leaf gives the bits last to first; an odd node is a second child.
    for (int node = leaf; node != R; node = FTree.FPrnt[node]) {
        code |= static_cast<uint64_t>(node & 1) << length;
        ++length;
    }
    return code;
}

void TLZHSymbolWriter::EncodeChar(int c) {
    int length;
    uint64_t code = CodeOfLeaf(FTree.FPrnt[c + T], length);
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
    // The spare bits of the last byte start the longest code, which they cannot complete: a
    // decoder asked for one symbol more than was written then runs past the stored data and
    // finds the member damaged, where zero bits may spell a short code.
    int length;
    uint64_t code = CodeOfLeaf(FTree.DeepestLeaf(), length);
    return FOutput.Finish(code, length);
}
