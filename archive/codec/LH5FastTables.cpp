/*
 * Turns a block's canonical Huffman tables into denser ones, where a slot is the next bits of
 * input and its entry is worked out in advance. The character table walks each slot as a decoder
 * would, packing in follow-on literals or a match's distance class as long as their codes end
 * inside the slot. The distance table maps one class per slot. Both refill their arrays in place
 * on each build.
 */
#include "archive/codec/LH5FastTables.h"

#include "archive/codec/LH5Format.h"

namespace {
bool IsLiteral(uint32_t entry) {
    return !THuffmanLookupTable::IsLong(entry) && THuffmanLookupTable::SymbolOf(entry) < 256;
}
}  // namespace

uint32_t TLH5CharTable::EntryOfSymbol(int symbol, int codeBits) {
    auto bits = static_cast<uint32_t>(codeBits);
    if (symbol >= 256)
        return bits | static_cast<uint32_t>(symbol - lh5::kMatchSymbolOffset) << kValueShift;
    return bits | 1u << kCountShift | static_cast<uint32_t>(symbol) << kValueShift;
}

uint32_t TLH5CharTable::MatchEntry(uint32_t slot, int taken, uint32_t built,
                                   const THuffmanLookupTable& distances) const {
    // The slot's bits after the length code, left-aligned in the distance table's width.
    const int restBits = FBits - taken;
    // Shifting out the length code leaves zeros at the bottom that are not input. With 12-bit
    // slots and a 7-bit length code, only the top 5 bits are real.
    uint32_t rest = (slot << taken) & ((1u << FBits) - 1);
    uint32_t index = distances.Bits() <= FBits ? rest >> (FBits - distances.Bits())
                                               : rest << (distances.Bits() - FBits);
    uint32_t entry = distances.Entry(index);
    // A class code longer than the real bits was matched partly against padding, so its class
    // can't be relied on; the entry then keeps the length alone.
    if (THuffmanLookupTable::IsLong(entry) || THuffmanLookupTable::LengthOf(entry) > restBits)
        return built;
    // Class 0 is distance 1; class c > 0 has c - 1 extra bits after a base of 2^(c-1).
    uint32_t positionClass = static_cast<uint32_t>(THuffmanLookupTable::SymbolOf(entry));
    uint32_t extraBits = positionClass == 0 ? 0 : positionClass - 1;
    uint32_t hasBase = positionClass == 0 ? 0 : 1;
    // The two code lengths sum to at most FBits, so the addition can't carry into the count field.
    return (built + static_cast<uint32_t>(THuffmanLookupTable::LengthOf(entry))) | kHasDistance |
           extraBits << kExtraBitsShift | hasBase << kHasBaseShift;
}

void TLH5CharTable::Build(const THuffmanLookupTable& codes, const THuffmanLookupTable& distances) {
    // Set before the loop because MatchEntry reads it; it must not exceed the constructor's
    // maxBits, which sized FEntries.
    FBits = codes.Bits();
    const uint32_t slots = 1u << FBits;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        uint32_t entry = codes.Entry(slot);
        if (THuffmanLookupTable::IsLong(entry)) {
            // Zero can't clash with a real match entry, whose length is at least 3.
            FEntries[slot] = 0;
            continue;
        }
        int taken = THuffmanLookupTable::LengthOf(entry);
        uint32_t built = EntryOfSymbol(THuffmanLookupTable::SymbolOf(entry), taken);
        if (!IsLiteral(entry)) {
            FEntries[slot] = MatchEntry(slot, taken, built, distances);
            continue;
        }
        // The bits after each literal's code index the entry of the next, which counts only
        // when its code ends within the slot's bits.
        for (int count = 1; IsLiteral(entry) && count < kMaxLiterals && taken < FBits; ++count) {
            entry = codes.Entry((slot << taken) & (slots - 1));
            // With 12-bit slots, three 5-bit literals stop here at two: 10 bits are taken and the
            // third code would end at 15.
            if (!IsLiteral(entry) || taken + THuffmanLookupTable::LengthOf(entry) > FBits) break;
            taken += THuffmanLookupTable::LengthOf(entry);
            built = static_cast<uint32_t>(taken) | static_cast<uint32_t>(count + 1) << kCountShift |
                    (built & ~(kBitsMask | kCountMask)) |
                    static_cast<uint32_t>(THuffmanLookupTable::SymbolOf(entry))
                        << (kValueShift + 8 * count);
        }
        FEntries[slot] = built;
    }
}

uint32_t TLH5DistanceTable::EntryOfClass(int positionClass, int codeBits) {
    // Class 0 is distance 1; class c > 0 covers 2^(c-1) distances after a base of 2^(c-1).
    uint32_t extra = positionClass == 0 ? 0 : static_cast<uint32_t>(positionClass - 1);
    uint32_t base = positionClass == 0 ? 0 : 1u << extra;
    // Class 4 with a 3-bit code gives 6 bits, mask 7 and base 8, so distance - 1 runs from 8 to
    // 15.
    return (static_cast<uint32_t>(codeBits) + extra) | ((1u << extra) - 1) << kMaskShift |
           base << kBaseShift;
}

void TLH5DistanceTable::Build(const THuffmanLookupTable& codes) {
    FBits = codes.Bits();
    const uint32_t slots = 1u << FBits;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        uint32_t entry = codes.Entry(slot);
        FEntries[slot] = THuffmanLookupTable::IsLong(entry)
                             ? kLong
                             : EntryOfClass(THuffmanLookupTable::SymbolOf(entry),
                                            THuffmanLookupTable::LengthOf(entry));
    }
}
