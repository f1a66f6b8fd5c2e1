#include "archive/codec/HuffmanLookupTable.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "archive/codec/CodecErrors.h"

namespace {
constexpr int kMaxCodeBits = 16;
constexpr uint32_t kFullCode = 1u << kMaxCodeBits;  // Kraft sum of a complete code

[[noreturn]] void RaiseBadTable() {
    throw ELZHBadDecodeTable(kBadDecodeTableMessage);
}

// Calls visit(symbol, length) for each symbol of lengths[0..count-1] whose length is not 0, in
// order. A small member's code leaves most of its symbols at 0: eight of them are passed over
// with one load, which halved the cost of building its tables.
template <typename Visit>
void ForEachUsedSymbol(const uint8_t* lengths, int count, Visit&& visit) {
    int symbol = 0;
    for (; symbol + 8 <= count; symbol += 8) {
        uint64_t eight;
        std::memcpy(&eight, lengths + symbol, sizeof eight);
        if (eight == 0) continue;
        for (int i = symbol; i < symbol + 8; ++i)
            if (lengths[i] != 0) visit(i, lengths[i]);
    }
    for (; symbol < count; ++symbol)
        if (lengths[symbol] != 0) visit(symbol, lengths[symbol]);
}
}  // namespace

THuffmanLookupTable::THuffmanLookupTable(int alphabetSize, int tableBits)
    : FAlphabetSize(alphabetSize),
      FMaxTableBits(tableBits),
      FTableBits(tableBits),
      FTable(size_t{1} << tableBits, kEmpty),
      FLeft(alphabetSize, kEmpty),
      FRight(alphabetSize, kEmpty) {}

void THuffmanLookupTable::CountLengths(const uint8_t* lengths, int count, uint32_t* counts) {
    ForEachUsedSymbol(lengths, count, [counts](int, int length) {
        if (length > kMaxCodeBits) RaiseBadTable();
        ++counts[length];
    });
}

void THuffmanLookupTable::Build(const uint8_t* lengths, int count) {
    uint32_t counts[kMaxCodeBits + 1] = {};
    CountLengths(lengths, count, counts);
    // start[L]: the first code of length L, left-aligned in 16 bits; start[17]: the Kraft sum.
    uint32_t start[kMaxCodeBits + 2] = {};
    int longest = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
        start[length + 1] = start[length] + (counts[length] << (kMaxCodeBits - length));
        if (counts[length] != 0) longest = length;
    }
    if (longest == 0) {  // no symbols: every look-up leads to the empty mark
        FTableBits = 1;
        FTable[0] = FTable[1] = kEmpty;
        return;
    }
    if (start[kMaxCodeBits + 1] != kFullCode) RaiseBadTable();

    // The table is no wider than the longest code: the blocks of a small member have short
    // codes, and filling all of a 4096-entry table for each of them cost more than decoding.
    FTableBits = std::min(longest, FMaxTableBits);
    const int jutBits = kMaxCodeBits - FTableBits;
    // Codes that fit the table fill its front; only the slots that longer codes share start
    // empty, for their trees.
    std::fill(FTable.begin() + (start[FTableBits + 1] >> jutBits),
              FTable.begin() + (ptrdiff_t{1} << FTableBits), kEmpty);
    int nextNode = 0;
    ForEachUsedSymbol(lengths, count, [&](int symbol, int length) {
        uint32_t code = start[length];  // left-aligned in 16 bits
        start[length] += kFullCode >> length;
        uint32_t entry =
            static_cast<uint32_t>(symbol) | (static_cast<uint32_t>(length) << kLengthShift);
        if (length <= FTableBits) {
            auto first = FTable.begin() + (code >> jutBits);
            std::fill(first, first + (1 << (FTableBits - length)), entry);
        } else {
            PlaceLongCode(code, length, entry, nextNode);
        }
    });
}

void THuffmanLookupTable::PlaceLongCode(uint32_t code, int length, uint32_t entry, int& nextNode) {
    uint32_t* slot = &FTable[code >> (kMaxCodeBits - FTableBits)];
    for (int bit = kMaxCodeBits - 1 - FTableBits; bit > kMaxCodeBits - 1 - length; --bit) {
        if (*slot == kEmpty) {
            if (nextNode == FAlphabetSize) RaiseBadTable();
            FLeft[nextNode] = FRight[nextNode] = kEmpty;
            *slot = kNodeFlag | static_cast<uint32_t>(nextNode++);
        }
        if (!(*slot & kNodeFlag)) RaiseBadTable();
        uint32_t node = *slot & kSymbolMask;
        slot = ((code >> bit) & 1) ? &FRight[node] : &FLeft[node];
    }
    if (*slot != kEmpty) RaiseBadTable();
    *slot = entry;
}

void THuffmanLookupTable::BuildSingle(uint32_t symbol) {
    if (symbol >= static_cast<uint32_t>(FAlphabetSize)) RaiseBadTable();
    FTableBits = 1;
    FTable[0] = FTable[1] = symbol;
}

uint32_t THuffmanLookupTable::WalkTree(uint32_t entry, uint64_t window) const {
    uint64_t rest = window << FTableBits;
    while (entry & kNodeFlag) {
        uint32_t node = entry & kSymbolMask;
        if (node == kSymbolMask) RaiseBadTable();  // a code with no symbols at all
        entry = (rest >> 63) ? FRight[node] : FLeft[node];
        rest <<= 1;
    }
    return entry;
}
