// Hand-made lh1 streams for what the encoder never writes: damaged, cut short or cancelled
// input, matches into the initial window, a last match longer than what is left, long codes.
// Where a stream is valid, lhasa must decode it to the same bytes as our decoder.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "archive/codec/LZHAdaptiveTree.h"
#include "tests/archive/codec/test_lzh_support.h"
#include "tests/support/LhaReference.h"

namespace {

// The stream the given writer calls produce.
std::vector<uint8_t> WriteSymbols(const std::function<void(TLZHSymbolWriter&)>& write) {
    TMemoryStream dest;
    TLZHSymbolWriter writer(dest);
    write(writer);
    writer.Finish();
    return dest.Bytes();
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Decodes with our decoder, expects `expected`, and has lhasa confirm it.
void ExpectDecodesTo(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
    auto decoded = DecodeLzh(stream, static_cast<int32_t>(expected.size())).bytes;
    ASSERT_TRUE(decoded == expected) << std::string(decoded.begin(), decoded.end());
    EXPECT_TRUE(DecodeWithLhasa("-lh1-", stream, expected) == expected);
}

TEST(LzhStreams, DestSizeZeroReadsAndWritesNothing) {
    auto decoded = DecodeLzh(RandomBytes(100, 1), 0);
    EXPECT_TRUE(decoded.bytes.empty());
    EXPECT_EQ(decoded.unread, 100);
}

TEST(LzhStreams, MatchesReachIntoTheInitialSpaces) {
    auto stream = WriteSymbols([](TLZHSymbolWriter& w) {
        w.PutMatch(5, 1);  // from the space just before the first written position
        w.PutLiteral('x');
        w.PutMatch(3, lzh::kFirstWritePos + 6);  // from the very first window position
        w.PutMatch(4, 4);  // back over the match above into the spaces: "x   "
    });
    ExpectDecodesTo(stream, Bytes("     x   x   "));
}

TEST(LzhStreams, OverlappingMatchRepeatsItsOwnOutput) {
    auto stream = WriteSymbols([](TLZHSymbolWriter& w) {
        w.PutLiteral('a');
        w.PutLiteral('b');
        w.PutMatch(lzh::F, 2);
    });
    std::string expected;
    for (int i = 0; i < 31; ++i) expected += "ab";
    ExpectDecodesTo(stream, Bytes(expected));
}

TEST(LzhStreams, LastMatchIsCutAtDestSize) {
    auto stream = WriteSymbols([](TLZHSymbolWriter& w) {
        w.PutLiteral('a');
        w.PutMatch(10, 1);
        w.PutLiteral('z');
    });
    auto decoded = DecodeLzh(stream, 4);
    EXPECT_TRUE(decoded.bytes == Bytes("aaaa"));
    EXPECT_EQ(decoded.checksum, 4u * 'a');
    EXPECT_TRUE(DecodeWithLhasa("-lh1-", stream, Bytes("aaaa")) == Bytes("aaaa"));
}

// Length of the current code of symbol c in tree.
int CodeLength(const TLZHTree& tree, int c) {
    int length = 0;
    for (int node = tree.FPrnt[c + lzh::T]; node != lzh::R; node = tree.FPrnt[node]) ++length;
    return length;
}

TEST(LzhStreams, CodesLongerThan16BitsAreReadWhole) {
    // Fibonacci counts starting at the weight of all the unused symbols together stack those
    // symbols as deep as the count limit allows.
    std::vector<uint8_t> expected;
    TLZHTree tree;
    int total = lzh::N_CHAR, count = lzh::N_CHAR, next = lzh::N_CHAR;
    for (int symbol = 'A'; total + count < lzh::MAX_FREQ - 1000; ++symbol) {
        expected.insert(expected.end(), count, static_cast<uint8_t>(symbol));
        for (int i = 0; i < count; ++i) tree.UpdateTree(symbol);
        total += count;
        next += count;
        count = next - count;
    }
    int deepest = 0;
    for (int c = 0; c < 256; ++c)
        if (CodeLength(tree, c) > CodeLength(tree, deepest)) deepest = c;
    ASSERT_GT(CodeLength(tree, deepest), 16);
    expected.insert(expected.end(), {static_cast<uint8_t>(deepest), 'A', 'z'});
    auto stream = WriteSymbols([&](TLZHSymbolWriter& w) {
        for (uint8_t b : expected) w.PutLiteral(b);
    });
    ExpectDecodesTo(stream, expected);
}

TEST(LzhStreams, InputCutShortStopsAsDamaged) {
    auto original = TextBytes(40000, 2);
    auto stream = EncodeLzh(original);
    std::vector<uint8_t> cut(stream.begin(), stream.begin() + stream.size() / 2);
    auto decoded = DecodeLzh(cut, 40000);
    EXPECT_EQ(decoded.end, TCodecEnd::Damaged);
    ASSERT_GT(decoded.bytes.size(), 10000u);
    ASSERT_LT(decoded.bytes.size(), 40000u);
    EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.end(), original.begin()));
    EXPECT_EQ(DecodeLzh({}, INT32_MAX).end, TCodecEnd::Damaged);
}

TEST(LzhStreams, CancelStopsTheDecoding) {
    auto original = RandomBytes(30000, 3);
    // Reports come at the start, after each refill or block written, and at the end.
    int reports = 0;
    auto cancelled = DecodeLzh(EncodeLzh(original), 30000, [&](int32_t& percent) {
        if (++reports == 3) percent = -1;
    });
    EXPECT_EQ(cancelled.end, TCodecEnd::Cancelled);
    EXPECT_EQ(reports, 3);
    EXPECT_LT(cancelled.bytes.size(), original.size());
    EXPECT_TRUE(std::equal(cancelled.bytes.begin(), cancelled.bytes.end(), original.begin()));
}

class LzhDamagedStream : public testing::TestWithParam<uint32_t> {};

// Any bytes decode to exactly destSize bytes, the same as lhasa makes of them.
TEST_P(LzhDamagedStream, DecodesToDestSizeLikeLhasa) {
    auto garbage = RandomBytes(60000, GetParam());
    auto decoded = DecodeLzh(garbage, 150000);
    ASSERT_EQ(decoded.bytes.size(), 150000u);
    EXPECT_TRUE(DecodeWithLhasa("-lh1-", garbage, decoded.bytes) == decoded.bytes);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LzhDamagedStream, testing::Values(11u, 12u, 13u, 14u));

TEST(LzhStreams, AllZeroAndAllOneBitsDecodeLikeLhasa) {
    for (uint8_t fill : {0x00, 0xFF}) {
        std::vector<uint8_t> stream(100000, fill);
        auto decoded = DecodeLzh(stream, 200000);
        ASSERT_EQ(decoded.bytes.size(), 200000u);
        EXPECT_TRUE(DecodeWithLhasa("-lh1-", stream, decoded.bytes) == decoded.bytes) << int(fill);
    }
}

}  // namespace
