#pragma once
// Collects the literals and matches of the lh5 encoder and sends them as blocks: a header with
// the static Huffman codes of the block, then the coded symbols.
#include <cstdint>
#include <vector>

#include "archive/codec/BitWriter.h"
#include "archive/codec/LH5Format.h"

struct TLH5SymbolRange {
    size_t begin = 0;
    size_t end = 0;
};

class TLH5BlockWriter {
  public:
    // A writer whose blocks go to no output yet; its buffers serve one member after another.
    TLH5BlockWriter();

    // Sends the blocks from now on to out, which must stay live until Finish.
    void Start(TBitWriter& out) { FOut = &out; }
    // Literals added since the last match.
    uint32_t LiteralRun() const { return FLiteralRun; }
    // Adds one literal byte.
    void AddLiteral(uint8_t byte);
    // Adds a match of length bytes (3..256) copied from distance bytes back (1..8192).
    void AddMatch(int length, int distance);
    // Sends what is collected as a block of its own, so that the next symbols start a new one;
    // a run of literals at its end that is worth a flat block goes on into the next instead,
    // whose first literals may well be more of it.
    void EndBlock();
    // Sends what is collected as a last block; the writer is then empty, ready to Start again.
    void Finish();

  private:
    // Counts a C symbol (and its distance for a match), sending the block once it is full.
    void AddSymbol(uint16_t symbol, uint16_t distanceMinusOne);
    // Sends the collected symbols as blocks, long incompressible runs of literals in flat blocks
    // of their own (see LH5FlatRuns.h), and starts anew.
    void SendBlock();
    // Sends FSymbols[begin..end), with the distances from FNextDistance on, as one block whose
    // codes come from the counts in FCFrequencies and FPFrequencies.
    void SendCodedBlock(size_t begin, size_t end);
    // Sends the literals FSymbols[begin..end) as a block under the flat code.
    void SendFlatBlock(size_t begin, size_t end);
    // Counts the symbols and distance classes of FSymbols[begin..end) alone.
    void CountFrequencies(size_t begin, size_t end);
    // Notes the literals just added as a run that may go in a flat block, if long enough.
    void NoteLiteralRun();
    // Sends the code lengths of the C alphabet, themselves coded with the T code.
    void SendCharLengths(const std::vector<uint8_t>& cLengths);
    // Sends a one-symbol description (count 0, then the symbol) in fields of nbit bits.
    void SendSingle(int nbit, int symbol);
    // Sends T or P code lengths; a 2-bit zero count follows entry zeroRunIndex - 1.
    void SendPtLengths(const std::vector<uint8_t>& lengths, int nbit, int zeroRunIndex);
    // Sends FSymbols[begin..end) with the block's codes.
    void SendSymbols(size_t begin, size_t end);

    TBitWriter* FOut = nullptr;
    uint32_t FLiteralRun = 0;
    std::vector<TLH5SymbolRange> FLongRuns;  // runs of literals of the block, kMinFlatRun or more
    size_t FNextDistance = 0;                // of the next match to send
    std::vector<uint16_t> FSymbols;          // C symbols of the block
    std::vector<uint16_t> FDistances;        // distance minus one of each match, in order
    std::vector<uint32_t> FCFrequencies;
    std::vector<uint32_t> FPFrequencies;
    std::vector<uint8_t> FCLengths, FPLengths;
    std::vector<uint16_t> FCCodes, FPCodes;
};
