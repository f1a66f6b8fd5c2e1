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
    : alphabetSize_(alphabetSize),
      maxTableBits_(tableBits),
      tableBits_(tableBits),
      table_(size_t{1} << tableBits, kEmpty),
      left_(alphabetSize, kEmpty),
      right_(alphabetSize, kEmpty) {}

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
        tableBits_ = 1;
        table_[0] = table_[1] = kEmpty;
        return;
    }
    if (start[kMaxCodeBits + 1] != kFullCode) RaiseBadTable();

    // The table is no wider than the longest code: the blocks of a small member have short
    // codes, and filling all of a 4096-entry table for each of them cost more than decoding.
    tableBits_ = std::min(longest, maxTableBits_);
    const int jutBits = kMaxCodeBits - tableBits_;
    // Codes that fit the table fill its front; only the slots that longer codes share start
    // empty, for their trees.
    std::fill(table_.begin() + (start[tableBits_ + 1] >> jutBits),
              table_.begin() + (ptrdiff_t{1} << tableBits_), kEmpty);
    int nextNode = 0;
    ForEachUsedSymbol(lengths, count, [&](int symbol, int length) {
        uint32_t code = start[length];  // left-aligned in 16 bits
        start[length] += kFullCode >> length;
        uint32_t entry =
            static_cast<uint32_t>(symbol) | (static_cast<uint32_t>(length) << kLengthShift);
        if (length <= tableBits_) {
            auto first = table_.begin() + (code >> jutBits);
            std::fill(first, first + (1 << (tableBits_ - length)), entry);
        } else {
            PlaceLongCode(code, length, entry, nextNode);
        }
    });
}

void THuffmanLookupTable::PlaceLongCode(uint32_t code, int length, uint32_t entry, int& nextNode) {
    uint32_t* slot = &table_[code >> (kMaxCodeBits - tableBits_)];
    for (int bit = kMaxCodeBits - 1 - tableBits_; bit > kMaxCodeBits - 1 - length; --bit) {
        if (*slot == kEmpty) {
            if (nextNode == alphabetSize_) RaiseBadTable();
            left_[nextNode] = right_[nextNode] = kEmpty;
            *slot = kNodeFlag | static_cast<uint32_t>(nextNode++);
        }
        if (!(*slot & kNodeFlag)) RaiseBadTable();
        uint32_t node = *slot & kSymbolMask;
        slot = ((code >> bit) & 1) ? &right_[node] : &left_[node];
    }
    if (*slot != kEmpty) RaiseBadTable();
    *slot = entry;
}

void THuffmanLookupTable::BuildSingle(uint32_t symbol) {
    if (symbol >= static_cast<uint32_t>(alphabetSize_)) RaiseBadTable();
    tableBits_ = 1;
    table_[0] = table_[1] = symbol;
}

uint32_t THuffmanLookupTable::WalkTree(uint32_t entry, uint64_t window) const {
    uint64_t rest = window << tableBits_;
    while (entry & kNodeFlag) {
        uint32_t node = entry & kSymbolMask;
        if (node == kSymbolMask) RaiseBadTable();  // a code with no symbols at all
        entry = (rest >> 63) ? right_[node] : left_[node];
        rest <<= 1;
    }
    return entry;
}
