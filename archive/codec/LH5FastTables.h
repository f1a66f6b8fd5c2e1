#pragma once
// The tables the lh5 decoder's symbol loop reads, derived from a block's canonical look-up
// tables so that one load gives what a step needs, in the fields it uses as they are: the bits
// to drop in the low six bits, as a shift count takes them. A literal entry holds up to three
// literals when their codes fit the look-up width, as they mostly do in text; a distance entry
// holds its class's base and extra bits, so that no branch on the class is needed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/codec/HuffmanLookupTable.h"

// Literals and match lengths. An entry holds the bits its codes take in bits 0-5, a count of
// literals in bits 6-7 and a value in bits 8-31:
//   1-3 literals: the bytes, first in bits 8-15, as a little-endian store of the value puts them;
//   0:            a match length in bytes in bits 8-16, or an entry of 0 for a code longer than
//                 the table, to be read by the canonical table. Where the distance class's code
//                 ends within the slot's bits too, kHasDistance is set, the bits count both codes
//                 and bits 18-21 hold the class's number of extra bits, bit 22 whether it has a
//                 base: a match then needs no look-up of its distance.
class TLH5CharTable {
  public:
    static constexpr uint32_t kBitsMask = 63;
    static constexpr int kCountShift = 6;
    static constexpr uint32_t kCountMask = 3u << kCountShift;
    static constexpr int kValueShift = 8;
    static constexpr int kMaxLiterals = 3;
    static constexpr uint32_t kLengthMask = 0x1FF;
    static constexpr uint32_t kHasDistance = 1u << 17;
    static constexpr int kExtraBitsShift = 18;
    static constexpr uint32_t kExtraBitsMask = 15;
    static constexpr int kHasBaseShift = 22;

    explicit TLH5CharTable(int maxBits) : FEntries(size_t{1} << maxBits) {}

    // Derives the entries from codes, the C code of a block just built, and distances, its P
    // code.
    void Build(const THuffmanLookupTable& codes, const THuffmanLookupTable& distances);

    const uint32_t* Entries() const { return FEntries.data(); }
    int Bits() const { return FBits; }

    // The entry of one symbol whose code takes codeBits.
    static uint32_t EntryOfSymbol(int symbol, int codeBits);

  private:
    // The entry of the match whose length code takes the first taken bits of slot, with its
    // distance class when that class's code ends within the slot's bits.
    uint32_t MatchEntry(uint32_t slot, int taken, uint32_t built,
                        const THuffmanLookupTable& distances) const;

    std::vector<uint32_t> FEntries;
    int FBits = 1;
};

// Match distances. An entry holds the bits of the class code and its extra bits together in
// bits 0-4, the mask of the extra bits in bits 6-17 and the distance's base (distance - 1
// without the extra bits) in bits 18-31; kLong marks a code longer than the table.
class TLH5DistanceTable {
  public:
    static constexpr uint32_t kBitsMask = 31;
    static constexpr uint32_t kLong = 1u << 5;
    static constexpr int kMaskShift = 6;
    static constexpr uint32_t kMaskMask = 0xFFF;
    static constexpr int kBaseShift = 18;

    explicit TLH5DistanceTable(int maxBits) : FEntries(size_t{1} << maxBits) {}

    // Derives the entries from codes, the P code of a block just built.
    void Build(const THuffmanLookupTable& codes);

    const uint32_t* Entries() const { return FEntries.data(); }
    int Bits() const { return FBits; }

    // The entry of a distance class whose code takes codeBits.
    static uint32_t EntryOfClass(int positionClass, int codeBits);

  private:
    std::vector<uint32_t> FEntries;
    int FBits = 1;
};
