#pragma once
// Writes lh1 symbols (literals and matches) as bits: literals and match lengths in the
// adaptive Huffman code, which it counts as it goes, match positions in the fixed code.
#include <cstdint>

#include "archive/codec/BitWriter.h"
#include "archive/codec/LZHAdaptiveTree.h"

class TLZHSymbolWriter {
  public:
    // dest must remain live while the writer is in use.
    explicit TLZHSymbolWriter(TStream& dest) : FOutput(dest) {}

    // Writes one literal byte.
    void PutLiteral(uint8_t b) { EncodeChar(b); }

    // Writes a match of length bytes (kMinMatch..F) starting distance bytes back (1..N).
    void PutMatch(int length, int distance);

    // The adaptive code as it stands now.
    const TLZHTree& Tree() const { return FTree; }

    // Completes the last byte and writes what is buffered; returns the bytes written in all.
    int64_t Finish();

  private:
    // Writes symbol c in the tree's current code and counts it.
    void EncodeChar(int c);
    // The current code of the symbol at leaf, right-aligned; length receives its bits.
    uint64_t CodeOfLeaf(int leaf, int& length) const;

    TLZHTree FTree;
    TBitWriter FOutput;
};
