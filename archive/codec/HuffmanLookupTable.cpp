#include "HuffmanLookupTable.h"

#include <algorithm>

#include "ArchiveErrors.h"

namespace {
constexpr int kMaxCodeBits = 16;
constexpr uint32_t kFullCode = 1u << kMaxCodeBits;  // Kraft sum of a complete code

[[noreturn]] void RaiseBadTable() {
    throw ELZHBadDecodeTable(kBadDecodeTableMessage);
}
}  // namespace

THuffmanLookupTable::THuffmanLookupTable(int alphabetSize, int tableBits)
    : alphabetSize_(alphabetSize),
      tableBits_(tableBits),
      table_(size_t{1} << tableBits, kEmpty),
      left_(alphabetSize, kEmpty),
      right_(alphabetSize, kEmpty) {}

uint32_t THuffmanLookupTable::KraftSum(const uint8_t* lengths) const {
    uint32_t sum = 0;
    for (int symbol = 0; symbol < alphabetSize_; ++symbol) {
        int length = lengths[symbol];
        if (length > kMaxCodeBits) RaiseBadTable();
        if (length != 0) sum += kFullCode >> length;
    }
    return sum;
}

void THuffmanLookupTable::Build(const uint8_t* lengths) {
    uint32_t sum = KraftSum(lengths);
    std::fill(table_.begin(), table_.end(), kEmpty);
    if (sum == 0) return;
    if (sum != kFullCode) RaiseBadTable();

    uint32_t start[kMaxCodeBits + 2] = {};
    for (int symbol = 0; symbol < alphabetSize_; ++symbol)
        if (lengths[symbol] != 0) start[lengths[symbol] + 1] += kFullCode >> lengths[symbol];
    for (int length = 1; length <= kMaxCodeBits; ++length) start[length + 1] += start[length];

    const int jutBits = kMaxCodeBits - tableBits_;
    int nextNode = 0;
    for (int symbol = 0; symbol < alphabetSize_; ++symbol) {
        int length = lengths[symbol];
        if (length == 0) continue;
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
    }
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
    std::fill(table_.begin(), table_.end(), symbol);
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
