// Static Huffman codes of the lh5 stream: length-limited code building and table decoding,
// including codes longer than the look-up width that continue in the tree.
#include <gtest/gtest.h>

#include <random>

#include "HuffmanCodeLengths.h"
#include "HuffmanLookupTable.h"
#include "LH5BitWriter.h"
#include "Stream.h"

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

// Writes symbols with the canonical codes of lengths, then decodes them with a table of
// tableBits and checks each symbol and that the whole stream is consumed exactly.
void ExpectTableDecodes(const std::vector<uint8_t>& lengths, int tableBits,
                        const std::vector<int>& symbols) {
    auto codes = MakeCanonicalCodes(lengths);
    TMemoryStream stream;
    TLH5BitWriter writer(stream);
    uint64_t totalBits = 0;
    for (int symbol : symbols) {
        writer.Put(lengths[symbol], codes[symbol]);
        totalBits += lengths[symbol];
    }
    writer.Put(32, 0);
    writer.Finish();
    const auto& bytes = stream.Bytes();

    THuffmanLookupTable table(static_cast<int>(lengths.size()), tableBits);
    table.Build(lengths.data());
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

TEST(HuffmanLookupTable, DecodesShortAndLongCodes) {
    auto lengths = MakeLimitedCodeLengths(FibonacciFrequencies(40), 16);  // lengths 1..16
    std::vector<int> symbols;
    std::mt19937 random(3);
    for (int i = 0; i < 2000; ++i) symbols.push_back(static_cast<int>(random() % 40));
    for (int tableBits : {8, 12}) ExpectTableDecodes(lengths, tableBits, symbols);
}

TEST(HuffmanLookupTable, UnusedSymbolsAmongUsedOnesKeepTheirPlace) {
    std::vector<uint8_t> lengths(510, 0);
    lengths[7] = 1;
    lengths[300] = 2;
    lengths[509] = 2;
    ExpectTableDecodes(lengths, 12, {300, 7, 509, 509, 7});
}

}  // namespace
