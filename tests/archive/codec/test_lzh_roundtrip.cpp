// The encoder's streams over varied data: they decode to the same bytes with our decoder and
// with lhasa, and they compress what is compressible.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/archive/codec/test_lzh_support.h"
#include "tests/support/LhaReference.h"

namespace {

// Checks the lh1 encoders by feeding them generated data and decoding the result twice, once with
// our decoder and once with lhasa, so that an error shared by our encoder and decoder still shows.
// The table of named inputs drives the parameterized tests, which run both the normal and the best
// parse over each entry. The remaining tests stand alone: they bound the stream sizes, compare the
// two parses and vary how the source delivers its bytes and where the streams start.
struct TRoundTripCase {
    const char* name;
    std::vector<uint8_t> data;
};

std::vector<TRoundTripCase> RoundTripCases() {
    std::vector<uint8_t> mixed = TextBytes(1500000, 1);
    auto random = RandomBytes(700000, 2);
    auto runs = RunBytes(800000, 300, 3);
    mixed.insert(mixed.end(), random.begin(), random.end());
    mixed.insert(mixed.end(), runs.begin(), runs.end());
    // The lh1 window starts out filled with spaces, so data that opens with spaces can be matched
    // before its first byte; encoder and decoder must agree on that.
    std::vector<uint8_t> leadingSpaces(200, ' ');
    auto tail = TextBytes(3000, 4);
    leadingSpaces.insert(leadingSpaces.end(), tail.begin(), tail.end());
    return {
        {"Empty", {}},
        {"OneByte", {0x41}},
        {"Text8191", TextBytes(8191, 5)},
        {"Text8192", TextBytes(8192, 6)},
        {"Random8193", RandomBytes(8193, 7)},
        {"Text16385", TextBytes(16385, 14)},  // one byte past a piece of the thorough parse
        {"Zeros100k", std::vector<uint8_t>(100000, 0)},
        {"HighBytes20k", std::vector<uint8_t>(20000, 0xFF)},
        {"LongRuns", RunBytes(200000, 5000, 8)},
        {"ShortRuns", RunBytes(50000, 5, 9)},
        {"LeadingSpaces", leadingSpaces},
        {"AllSpaces", std::vector<uint8_t>(5000, ' ')},
        {"SeveralMegabytesMixed", mixed},
    };
}

class LzhRoundTrip : public testing::TestWithParam<TRoundTripCase> {};

TEST_P(LzhRoundTrip, OurDecoderAndLhasaRestoreTheData) {
    const auto& data = GetParam().data;
    auto stream = EncodeLzh(data);
    auto decoded = DecodeLzh(stream, static_cast<int32_t>(data.size()));
    // Comparing inside ASSERT_TRUE keeps a failure from printing up to 3000000 bytes, and stops
    // the test before the later checks.
    ASSERT_TRUE(decoded.bytes == data);
    EXPECT_EQ(decoded.unread, 0);
    // The largest case has 3000000 bytes, at most 765000000 in sum, so this total doesn't wrap.
    uint32_t sum = 0;
    for (uint8_t b : data) sum += b;
    EXPECT_EQ(decoded.checksum, sum);
    EXPECT_TRUE(DecodeWithLhasa("-lh1-", stream, data) == data);
}

TEST_P(LzhRoundTrip, BestParseRestoresTheDataThroughOursAndLhasa) {
    const auto& data = GetParam().data;
    auto stream = EncodeWith(LZHEncodeBest, data);
    ASSERT_TRUE(DecodeLzh(stream, static_cast<int32_t>(data.size())).bytes == data);
    EXPECT_TRUE(DecodeWithLhasa("-lh1-", stream, data) == data);
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Data, LzhRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LzhEncoder, CompressesTextRunsAndZerosWell) {
    auto text = TextBytes(500000, 10);
    EXPECT_LT(EncodeLzh(text).size(), text.size() * 40 / 100);
    // 1000000 zeros need about 16667 matches of 60 bytes, near 20800 bytes at 10 bits each; the
    // limit of 25000 leaves room for the adaptive codes to settle.
    std::vector<uint8_t> zeros(1000000, 0);
    // A 60-byte match at distance 1 costs about 10 bits, the format's floor.
    EXPECT_LT(EncodeLzh(zeros).size(), zeros.size() / 40);
    auto random = RandomBytes(100000, 11);
    EXPECT_LT(EncodeLzh(random).size(), random.size() * 102 / 100);
}

TEST(LzhEncoder, BestParseIsSmallerOnTextAndRunsAndNoLargerOnNoise) {
    auto text = TextBytes(500000, 15);
    EXPECT_LT(EncodeWith(LZHEncodeBest, text).size(), EncodeLzh(text).size() * 99 / 100);
    auto runs = RunBytes(200000, 40, 16);
    EXPECT_LT(EncodeWith(LZHEncodeBest, runs).size(), EncodeLzh(runs).size());
    auto random = RandomBytes(100000, 17);
    EXPECT_LE(EncodeWith(LZHEncodeBest, random).size(), EncodeLzh(random).size());
}

// A source that hands out at most a few bytes per read, as a pipe or a slow file may.
class TTricklingStream : public TMemoryStream {
  public:
    // A request for fewer than 7 bytes passes unchanged, so the encoder must keep reading after a
    // short count instead of taking it for the end.
    int64_t Read(void* buffer, int64_t count) override {
        return TMemoryStream::Read(buffer, std::min<int64_t>(count, 7));
    }
};

TEST(LzhEncoder, ShortReadsOfTheSourceGiveTheSameStream) {
    auto data = TextBytes(300000, 13);
    TTricklingStream source;
    source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Encoding starts at the current position, so the source must be rewound after being filled.
    source.SetPosition(0);
    TMemoryStream dest;
    LZHEncode(source, dest);
    EXPECT_TRUE(dest.Bytes() == EncodeLzh(data));
}

TEST(LzhEncoder, ReadsTheSourceFromItsPositionOn) {
    auto data = TextBytes(10000, 12);
    TMemoryStream source = MemoryOf(data);
    source.SetPosition(1000);
    TMemoryStream dest;
    dest.WriteBuffer("xy", 2);
    // The returned count covers only the encoder's own bytes, not the 2 already in the
    // destination.
    int64_t written = LZHEncode(source, dest);
    ASSERT_EQ(written + 2, static_cast<int64_t>(dest.Bytes().size()));
    std::vector<uint8_t> stream(dest.Bytes().begin() + 2, dest.Bytes().end());
    std::vector<uint8_t> rest(data.begin() + 1000, data.end());
    EXPECT_TRUE(DecodeLzh(stream, static_cast<int32_t>(rest.size())).bytes == rest);
}

}  // namespace
