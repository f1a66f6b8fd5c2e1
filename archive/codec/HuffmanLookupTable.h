#pragma once
// Decoding table for a static canonical Huffman code of at most 16-bit codes: codes are
// numbered in order of increasing length, then of increasing symbol. The first bits of a code,
// up to tableBits of them, index a table directly; longer codes continue one bit per step in a
// small tree.
#include <cstddef>
#include <cstdint>
#include <vector>

class THuffmanLookupTable {
  public:
    // tableBits: the widest look-up; a code whose longest code is shorter gets a narrower one.
    THuffmanLookupTable(int alphabetSize, int tableBits);

    // Builds the code of lengths[0..count-1] (count: at most the alphabet's size); the symbols
    // from count on do not occur, nor does one of length 0, so that a code naming only the
    // first symbols (a small member's C code) costs only them. Raises ELZHBadDecodeTable for a
    // length above 16 or an incomplete or over-full code. A code with every length 0 is accepted,
    // but decoding with it raises the same error.
    void Build(const uint8_t* lengths, int count);

    // Makes every bit pattern decode to symbol at the cost of no bits; raises
    // ELZHBadDecodeTable when symbol is outside the alphabet.
    void BuildSingle(uint32_t symbol);

    // Decodes the code in the top bits of window (next bit in bit 63, at least 16 bits valid):
    // returns the symbol and sets length to the number of bits its code takes.
    inline int Decode(uint64_t window, int& length) const {
        uint32_t entry = FTable[window >> (64 - FTableBits)];
        if (entry & kNodeFlag) entry = WalkTree(entry, window);
        length = static_cast<int>(entry >> kLengthShift);
        return static_cast<int>(entry & kSymbolMask);
    }

    // The look-up width of the code built last and its entries, for tables derived from it.
    // An entry with IsLong set starts a code longer than Bits(), which only Decode can read.
    int Bits() const { return FTableBits; }
    uint32_t Entry(size_t slot) const { return FTable[slot]; }
    static bool IsLong(uint32_t entry) { return (entry & kNodeFlag) != 0; }
    static int SymbolOf(uint32_t entry) { return static_cast<int>(entry & kSymbolMask); }
    static int LengthOf(uint32_t entry) { return static_cast<int>(entry >> kLengthShift); }

  private:
    // An entry is a symbol with its code length, or kNodeFlag with a tree node number.
    static constexpr uint32_t kNodeFlag = 0x80000000u;
    static constexpr uint32_t kSymbolMask = 0xFFFFu;
    static constexpr int kLengthShift = 16;
    static constexpr uint32_t kEmpty = kNodeFlag | kSymbolMask;  // no code reaches here

    // Follows the bits after the first tableBits of window down the tree to a symbol entry.
    uint32_t WalkTree(uint32_t entry, uint64_t window) const;
    // Counts the symbols of each code length, rejecting lengths above 16.
    static void CountLengths(const uint8_t* lengths, int count, uint32_t* counts);
    // Stores the entry of a code longer than tableBits, adding tree nodes on its path.
    void PlaceLongCode(uint32_t code, int length, uint32_t entry, int& nextNode);

    int FAlphabetSize;
    int FMaxTableBits;
    int FTableBits;  // of the code built last
    std::vector<uint32_t> FTable;
    std::vector<uint32_t> FLeft;   // child for a 0 bit, per tree node
    std::vector<uint32_t> FRight;  // child for a 1 bit, per tree node
};
