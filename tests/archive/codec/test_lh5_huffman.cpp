// Static Huffman codes of the lh5 stream: length-limited code building and table decoding,
// including codes longer than the look-up width that continue in the tree.
#include <gtest/gtest.h>

#include <random>

#include "archive/codec/BitWriter.h"
#include "archive/codec/HuffmanCodeLengths.h"
#include "archive/codec/HuffmanLookupTable.h"
#include "platform/Stream.h"

namespace {

// Frequencies that grow like Fibonacci numbers give an unlimited tree as deep as the alphabet.
std::vector<uint32_t> FibonacciFrequencies(int count) {
    std::vector<uint32_t> frequencies{1, 1};
    while (static_cast<int>(frequencies.size()) < count)
        frequencies.push_back(frequencies.end()[-1] + frequencies.end()[-2]);
    return frequencies;
}

uint64_t KraftSum(const std::vector<uint8_t>& lengths) {
    uint64_t sum = 0;
    for (uint8_t length : lengths)
        if (length != 0) sum += uint64_t{1} << (16 - length);
    return sum;
}

TEST(HuffmanCodeLengths, DeepTreesAreLimitedAndStayComplete) {
    for (int count : {3, 20, 30, 40, 300}) {
        auto frequencies = FibonacciFrequencies(count);
        if (count == 300) frequencies = std::vector<uint32_t>(300, 7);  // flat: no limiting needed
        auto lengths = MakeLimitedCodeLengths(frequencies, 16);
        EXPECT_EQ(KraftSum(lengths), 1u << 16) << count;
        for (int symbol = 0; symbol < count; ++symbol) {
            EXPECT_GE(lengths[symbol], 1) << count;
            EXPECT_LE(lengths[symbol], 16) << count;
            if (symbol > 0 && frequencies[symbol] > frequencies[symbol - 1]) {
                EXPECT_LE(lengths[symbol], lengths[symbol - 1]) << "more frequent, no longer";
            }
        }
    }
}

TEST(HuffmanCodeLengths, FewerThanTwoUsedSymbolsGetNoCodes) {
    EXPECT_EQ(MakeLimitedCodeLengths({0, 0, 0}, 16), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(MakeLimitedCodeLengths({0, 9, 0}, 16), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(MakeLimitedCodeLengths({0, 9, 0, 1}, 16), (std::vector<uint8_t>{0, 1, 0, 1}));
}

TEST(HuffmanCodeLengths, CanonicalCodesFollowLengthThenSymbol) {
    EXPECT_EQ(MakeCanonicalCodes({2, 1, 3, 0, 3}),
              (std::vector<uint16_t>{0b10, 0b0, 0b110, 0, 0b111}));
}

// Writes symbols with the canonical codes of lengths, builds table for the first count of them
// (all by default) and checks each symbol decoded and that the whole stream is consumed exactly.
void ExpectTableDecodes(THuffmanLookupTable& table, const std::vector<uint8_t>& lengths,
                        const std::vector<int>& symbols, int count = -1) {
    if (count < 0) count = static_cast<int>(lengths.size());
    auto codes = MakeCanonicalCodes(std::vector<uint8_t>(lengths.begin(), lengths.begin() + count));
    TMemoryStream stream;
    TBitWriter writer(stream);
    uint64_t totalBits = 0;
    for (int symbol : symbols) {
        writer.Put(lengths[symbol], codes[symbol]);
        totalBits += lengths[symbol];
    }
    writer.Put(32, 0);
    writer.Finish();
    const auto& bytes = stream.Bytes();

    table.Build(lengths.data(), count);
    uint64_t bitPos = 0;
    for (int expected : symbols) {
        uint64_t window = 0;  // the 64 bits from bitPos, next bit first
        for (int i = 0; i < 64; ++i) {
            uint64_t at = bitPos + i;
            int bit = at / 8 < bytes.size() ? (bytes[at / 8] >> (7 - at % 8)) & 1 : 0;
            window = (window << 1) | bit;
        }
        int length = 0;
        ASSERT_EQ(table.Decode(window, length), expected);
        ASSERT_EQ(length, lengths[expected]);
        bitPos += length;
    }
    EXPECT_EQ(bitPos, totalBits);
}

void ExpectTableDecodes(const std::vector<uint8_t>& lengths, int tableBits,
                        const std::vector<int>& symbols) {
    THuffmanLookupTable table(static_cast<int>(lengths.size()), tableBits);
    ExpectTableDecodes(table, lengths, symbols);
}

std::vector<int> RandomSymbols(int alphabetSize, int count) {
    std::vector<int> symbols;
    std::mt19937 random(3);
    for (int i = 0; i < count; ++i) symbols.push_back(static_cast<int>(random() % alphabetSize));
    return symbols;
}

TEST(HuffmanLookupTable, DecodesShortAndLongCodes) {
    auto lengths = MakeLimitedCodeLengths(FibonacciFrequencies(40), 16);  // lengths 1..16
    for (int tableBits : {8, 12}) ExpectTableDecodes(lengths, tableBits, RandomSymbols(40, 2000));
}

// A decoder keeps its tables from one block and member to the next: a table built again must
// leave nothing of the code before, whether that one reached the tree, was a single symbol or
// was narrower than the look-up width.
TEST(HuffmanLookupTable, ATableBuiltAgainDecodesOnlyTheNewCode) {
    THuffmanLookupTable table(510, 12);
    std::vector<uint8_t> deep = MakeLimitedCodeLengths(FibonacciFrequencies(40), 16);
    std::vector<uint8_t> flat(510, 0);
    std::fill(flat.begin() + 100, flat.begin() + 132, 5);  // 32 codes of 5 bits
    std::vector<uint8_t> shortFirst = deep;
    shortFirst.resize(510, 17);  // past the count: never looked at
    ExpectTableDecodes(table, deep, RandomSymbols(40, 500));
    ExpectTableDecodes(table, flat, {100, 131, 115, 100});
    ExpectTableDecodes(table, deep, RandomSymbols(40, 500));
    table.BuildSingle(300);
    int length = -1;
    EXPECT_EQ(table.Decode(~uint64_t{0}, length), 300);
    EXPECT_EQ(length, 0);
    ExpectTableDecodes(table, shortFirst, RandomSymbols(40, 500), 40);
    ExpectTableDecodes(table, flat, {131, 100});
}

TEST(HuffmanLookupTable, UnusedSymbolsAmongUsedOnesKeepTheirPlace) {
    std::vector<uint8_t> lengths(510, 0);
    lengths[7] = 1;
    lengths[300] = 2;
    lengths[509] = 2;
    ExpectTableDecodes(lengths, 12, {300, 7, 509, 509, 7});
}

}  // namespace
