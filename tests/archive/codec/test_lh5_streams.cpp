// Hand-made lh5 streams for what an encoder rarely or never produces: one-symbol tables, block
// counts of 0, matches before the first byte or past the last, input that ends early, a cancel
// while a member expands without reading, and damaged code descriptions.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "archive/codec/CodecErrors.h"
#include "archive/codec/LH5Format.h"
#include "tests/archive/codec/test_lh5_support.h"
#include "tests/support/ExpansionBomb.h"
#include "tests/support/Expect.h"

namespace {
using namespace lh5;

// A block header whose T, C and P alphabets each hold one symbol that costs no bits.
TBitStreamBuilder& SingleSymbolBlock(TBitStreamBuilder& b, uint32_t count, uint32_t cSymbol,
                                     uint32_t pClass) {
    return b.Bits(16, count)
        .Bits(TBIT, 0)
        .Bits(TBIT, 0)
        .Bits(CBIT, 0)
        .Bits(CBIT, cSymbol)
        .Bits(PBIT, 0)
        .Bits(PBIT, pClass);
}

// A block header where C symbols low and high (low >= 20, high - low > 20) have one-bit codes,
// "0" and "1". The T code gives its symbols 2 (long zero run) and 3 (length 1) one bit each.
TBitStreamBuilder& TwoSymbolHeader(TBitStreamBuilder& b, uint32_t count, uint32_t low,
                                   uint32_t high) {
    b.Bits(16, count).Bits(TBIT, 4).Pattern("000 000 001 00 001");
    b.Bits(CBIT, high + 1);
    b.Pattern("0").Bits(CBIT, low - 20).Pattern("1");
    return b.Pattern("0").Bits(CBIT, high - low - 1 - 20).Pattern("1");
}

// A block header whose C code gives each of the 256 literals an 8-bit code, which is the byte:
// T symbol 10 (C length 8) is the T code's only one, so each C length costs no bits.
TBitStreamBuilder& FlatBlock(TBitStreamBuilder& b, uint32_t count) {
    return b.Bits(16, count).Bits(TBIT, 0).Bits(TBIT, 10).Bits(CBIT, 256).Bits(PBIT, 0).Bits(PBIT,
                                                                                             0);
}

std::vector<uint8_t> Repeated(size_t count, uint8_t byte) {
    return std::vector<uint8_t>(count, byte);
}

TEST(LH5Streams, SizeZeroReadsAndWritesNothing) {
    TMemoryStream source = MemoryOf(RandomBytes(100, 1));
    TMemoryStream dest;
    TCompThreadSafety state;
    TCodecJob job;
    job.Dest = &dest;
    job.Source = &source;
    job.SourceSize = 100;
    job.DestSize = 0;
    job.Method = kMethodLH5;
    int32_t checksum = -1;
    RunCodec(state, job, checksum);
    EXPECT_EQ(source.Position(), 0);
    EXPECT_TRUE(dest.Bytes().empty());
    EXPECT_EQ(checksum, 0);
}

TEST(LH5Streams, ZeroInputGivesZeroBytesAcrossBlocks) {
    // All-zero bits describe blocks of 65536 symbol-0 literals costing no bits.
    auto decoded = DecodeLh5(Repeated(50, 0), 140000);
    EXPECT_EQ(decoded.bytes, Repeated(140000, 0));
    EXPECT_EQ(decoded.end, TCodecEnd::Complete);
}

TEST(LH5Streams, InputThatEndsTooEarlyStopsAsDamaged) {
    // Past its stored bytes a member may only ask for the bit buffer's look-ahead: beyond that
    // the zero bits would describe 64 KiB per block header without end.
    for (size_t stored : {0, 53}) {
        SCOPED_TRACE(stored);
        auto decoded = DecodeLh5(Repeated(stored, 0), INT32_MAX);
        EXPECT_EQ(decoded.end, TCodecEnd::Damaged);
        EXPECT_LT(decoded.bytes.size(), 1u << 20);
    }
    auto original = TextBytes(20000, 9);
    auto stream = EncodeLh5(original);
    stream.resize(stream.size() / 2);
    auto decoded = DecodeLh5(stream, 20000);
    EXPECT_EQ(decoded.end, TCodecEnd::Damaged);
    ASSERT_LT(decoded.bytes.size(), 20000u);
    EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.end(), original.begin()));
}

TEST(LH5Streams, SymbolsWithoutBitsAreNoDamage) {
    // 16 MiB of spaces from 7 stored bytes, as an encoder may well write a long run.
    auto decoded = DecodeLh5(SpaceRunBlocks(1), kSpaceRunBlockBytes);
    EXPECT_EQ(decoded.end, TCodecEnd::Complete);
    EXPECT_EQ(decoded.bytes, Repeated(kSpaceRunBlockBytes, ' '));
    // One byte more needs a block header from past the stored data.
    EXPECT_EQ(DecodeLh5(SpaceRunBlocks(1), kSpaceRunBlockBytes + 1).end, TCodecEnd::Damaged);
    TBitStreamBuilder b;
    SingleSymbolBlock(b, 5, 'A', 0);
    EXPECT_EQ(DecodeLh5(b.Bytes(), 6).end, TCodecEnd::Damaged);
}

TEST(LH5Streams, CancelReachesAMemberThatExpandsWithoutReading) {
    // 2 GiB from 832 stored bytes, all read at the start: only the output reports can see the
    // cancel. The first report of 100 is the input read, then one follows each block written.
    int fullReports = 0;
    auto decoded = DecodeLh5(SpaceRunBlocks(128), INT32_MAX, [&](int32_t& percent) {
        if (percent == 100 && ++fullReports == 4) percent = -1;
    });
    EXPECT_EQ(decoded.end, TCodecEnd::Cancelled);
    EXPECT_EQ(decoded.bytes.size(), 3u * kCodecBufferSize);
}

TEST(LH5Streams, OneSymbolTablesCostNoBits) {
    TBitStreamBuilder b;
    SingleSymbolBlock(b, 5, 'A', 0);
    EXPECT_EQ(DecodeLh5(b.Bytes(), 5).bytes, Repeated(5, 'A'));
}

TEST(LH5Streams, FlatBlocksGiveTheirBitsAsBytesAtAnyBitOffset) {
    // Flat blocks of 5, 13 and 65536 bytes (count 0), each followed by a match reaching back
    // into it and a one-symbol block of 52 bits, which moves the next to another bit offset.
    auto bytes = RandomBytes(5 + 13 + 65536, 3);
    TBitStreamBuilder b;
    std::vector<uint8_t> expected;
    size_t next = 0;
    for (uint32_t count : {5u, 13u, 0u}) {
        uint32_t size = count == 0 ? 65536 : count;
        FlatBlock(b, count);
        for (uint32_t i = 0; i < size; ++i) b.Bits(8, bytes[next + i]);
        expected.insert(expected.end(), bytes.begin() + next, bytes.begin() + next + size);
        next += size;
        SingleSymbolBlock(b, 1, 256 - THRESHOLD + 4, 2);  // 4 bytes from 4 back: extra bit 1
        b.Bits(1, 1);
        for (int i = 0; i < 4; ++i) expected.push_back(expected[expected.size() - 4]);
        SingleSymbolBlock(b, 3, 'z', 0);
        expected.insert(expected.end(), 3, 'z');
    }
    auto decoded = DecodeLh5(b.Bytes(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(decoded.end, TCodecEnd::Complete);
    EXPECT_EQ(decoded.bytes, expected);
}

TEST(LH5Streams, AFlatBlockCutShortStopsAsDamagedAfterItsBytes) {
    auto bytes = RandomBytes(3000, 4);
    TBitStreamBuilder b;
    FlatBlock(b, 40000);
    for (uint8_t byte : bytes) b.Bits(8, byte);
    auto decoded = DecodeLh5(b.Bytes(), 40000);
    EXPECT_EQ(decoded.end, TCodecEnd::Damaged);
    ASSERT_LE(decoded.bytes.size(), bytes.size() + 8);
    EXPECT_TRUE(std::equal(decoded.bytes.begin(),
                           decoded.bytes.begin() + std::min(decoded.bytes.size(), bytes.size()),
                           bytes.begin()));
}

TEST(LH5Streams, BlockCountZeroMeans65536Symbols) {
    TBitStreamBuilder b;
    SingleSymbolBlock(b, 0, 'B', 0);
    SingleSymbolBlock(b, 1, 'C', 0);
    auto expected = Repeated(65536, 'B');
    expected.push_back('C');
    EXPECT_EQ(DecodeLh5(b.Bytes(), 65537).bytes, expected);
}

TEST(LH5Streams, LastMatchIsCutAtDestSize) {
    // The longest match (symbol 509, 256 bytes) at distance 1 before any output: spaces.
    TBitStreamBuilder spaces;
    SingleSymbolBlock(spaces, 1, 509, 0);
    auto decoded = DecodeLh5(spaces.Bytes(), 10);
    EXPECT_EQ(decoded.bytes, Repeated(10, ' '));
    EXPECT_EQ(decoded.checksum, 10u * ' ');
    // 'x', then the longest match at distance 1 repeating it past the end.
    TBitStreamBuilder b;
    TwoSymbolHeader(b, 2, 'x', 509).Bits(PBIT, 0).Bits(PBIT, 0).Pattern("0 1");
    decoded = DecodeLh5(b.Bytes(), 100);
    EXPECT_EQ(decoded.bytes, Repeated(100, 'x'));
    EXPECT_EQ(decoded.checksum, 100u * 'x');
    EXPECT_EQ(decoded.end, TCodecEnd::Complete);
}

TEST(LH5Streams, LongZeroRunsInCharLengthsAndFarDistances) {
    // 'x', then a 3-byte match 8192 back (class 13, extra bits 4095) and, after another 'x',
    // one 4097 back (extra bits 0): both reach before the output into the window's spaces.
    TBitStreamBuilder b;
    TwoSymbolHeader(b, 4, 'x', 256).Bits(PBIT, 0).Bits(PBIT, 13);
    b.Pattern("0").Pattern("1").Bits(12, 4095).Pattern("0");
    b.Pattern("1").Bits(12, 0);
    auto decoded = DecodeLh5(b.Bytes(), 8).bytes;
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), "x   x   ");
}

// A codec state keeps its decoder from one member to the next: each member must decode as on
// a fresh state, whatever the one before left behind: output slid into the window, a block
// cut off by the member's size, a bad table, damage.
TEST(LH5Streams, MembersOneAfterAnotherOnOneStateDecodeAsOnFreshOnes) {
    TBitStreamBuilder farMatches;  // "x   x   ": matches into the window's spaces
    TwoSymbolHeader(farMatches, 4, 'x', 256).Bits(PBIT, 0).Bits(PBIT, 13);
    farMatches.Pattern("0 1").Bits(12, 4095).Pattern("0 1").Bits(12, 0);
    const std::vector<uint8_t> far = farMatches.Bytes();
    TBitStreamBuilder badTable;
    badTable.Bits(16, 1).Bits(TBIT, NT + 1);
    const std::vector<uint8_t> text = EncodeLh5(TextBytes(100000, 11));
    const std::vector<uint8_t> cutShort(text.begin(), text.begin() + text.size() / 2);
    const std::vector<std::pair<std::vector<uint8_t>, int32_t>> members = {
        {text, 100000},
        {far, 8},
        {text, 50000},
        {far, 8},
        {badTable.Bytes(), 1000},
        {far, 8},
        {cutShort, 100000},
        {EncodeLh5(TextBytes(96, 12)), 96},
        {far, 8}};
    TCompThreadSafety state;
    for (size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [stream, size] = members[i];
        if (stream == badTable.Bytes()) {
            EXPECT_THROW(DecodeMemberOn(state, stream, size, kMethodLH5), ELZHBadDecodeTable);
            continue;
        }
        TDecodeResult fresh = DecodeLh5(stream, size);
        TDecodeResult kept = DecodeMemberOn(state, stream, size, kMethodLH5);
        EXPECT_EQ(kept.bytes, fresh.bytes);
        EXPECT_EQ(kept.checksum, fresh.checksum);
        EXPECT_EQ(kept.end, fresh.end);
    }
    EXPECT_EQ(DecodeMemberOn(state, far, 8, kMethodLH5).bytes, DecodeLh5(far, 8).bytes);
}

TEST(LH5Streams, CancelAtTheFirstRefillStopsBeforeAnyOutput) {
    auto decoded = DecodeLh5(EncodeLh5(TextBytes(30000, 10)), 30000, [](int32_t& percent) {
        if (percent != 0) percent = -1;
    });
    EXPECT_EQ(decoded.end, TCodecEnd::Cancelled);
    EXPECT_TRUE(decoded.bytes.empty());
}

// Which descriptions come intact, each as one symbol, before the damaged fields.
enum class TIntact { kNone, kT, kTAndC };

struct TDamage {
    const char* name;
    TIntact intact;
    std::function<void(TBitStreamBuilder&)> fields;
};

std::vector<TDamage> Damages() {
    using B = TBitStreamBuilder;
    return {
        {"TLengthAbove16", TIntact::kNone,
         [](B& b) { b.Bits(TBIT, 1).Pattern("111 1111111111 0"); }},
        {"TLengthOfTwentyOnes", TIntact::kNone,
         [](B& b) { b.Bits(TBIT, 1).Pattern("111 1111111111111 0"); }},
        {"TSymbolOutsideAlphabet", TIntact::kNone, [](B& b) { b.Bits(TBIT, 0).Bits(TBIT, NT); }},
        {"TDescriptionTooLong", TIntact::kNone, [](B& b) { b.Bits(TBIT, NT + 1); }},
        {"TIncomplete", TIntact::kNone, [](B& b) { b.Bits(TBIT, 2).Pattern("001 010"); }},
        {"TOverFull", TIntact::kNone, [](B& b) { b.Bits(TBIT, 3).Pattern("001 001 001 00"); }},
        {"TOverFullByAWholeCode", TIntact::kNone,
         [](B& b) { b.Bits(TBIT, 4).Pattern("001 001 001 00 001"); }},
        {"TAllZeroThenUsed", TIntact::kNone,
         [](B& b) { b.Bits(TBIT, 3).Pattern("000 000 000 00").Bits(CBIT, 1); }},
        {"CSymbolOutsideAlphabet", TIntact::kT, [](B& b) { b.Bits(CBIT, 0).Bits(CBIT, NC); }},
        {"CDescriptionTooLong", TIntact::kT, [](B& b) { b.Bits(CBIT, NC + 1); }},
        {"CZeroRunPastAlphabet", TIntact::kNone,
         [](B& b) { b.Bits(TBIT, 0).Bits(TBIT, 2).Bits(CBIT, NC).Bits(CBIT, 511); }},
        {"COverFull", TIntact::kNone, [](B& b) { b.Bits(TBIT, 0).Bits(TBIT, 3).Bits(CBIT, 3); }},
        {"PSymbolOutsideAlphabet", TIntact::kTAndC, [](B& b) { b.Bits(PBIT, 0).Bits(PBIT, NP); }},
        {"PDescriptionTooLong", TIntact::kTAndC, [](B& b) { b.Bits(PBIT, NP + 1); }},
        {"PLengthAbove16", TIntact::kTAndC,
         [](B& b) { b.Bits(PBIT, 1).Pattern("111 1111111111 0"); }},
        {"PIncomplete", TIntact::kTAndC, [](B& b) { b.Bits(PBIT, 1).Pattern("001"); }},
    };
}

class LH5DamagedStream : public testing::TestWithParam<TDamage> {};

TEST_P(LH5DamagedStream, RaisesBadDecodeTable) {
    TBitStreamBuilder b;
    b.Bits(16, 1);
    if (GetParam().intact != TIntact::kNone) b.Bits(TBIT, 0).Bits(TBIT, 0);
    if (GetParam().intact == TIntact::kTAndC) b.Bits(CBIT, 0).Bits(CBIT, 'a');
    GetParam().fields(b);
    EXPECT_EQ(ErrorOf<ELZHBadDecodeTable>([&] { DecodeLh5(b.Bytes(), 1000); }),
              "Bad decode table in archive!");
}

INSTANTIATE_TEST_SUITE_P(Damage, LH5DamagedStream, testing::ValuesIn(Damages()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LH5Streams, AllZeroPositionLengthsAreAcceptedUntilADistanceIsNeeded) {
    // An all-zero P description passes; literals decode, the first match cannot.
    TBitStreamBuilder literalsOnly;
    literalsOnly.Bits(16, 2)
        .Bits(TBIT, 0)
        .Bits(TBIT, 0)
        .Bits(CBIT, 0)
        .Bits(CBIT, 'q')
        .Bits(PBIT, 2)
        .Pattern("000 000");
    EXPECT_EQ(DecodeLh5(literalsOnly.Bytes(), 2).bytes, Repeated(2, 'q'));
    TBitStreamBuilder withMatch;
    withMatch.Bits(16, 2)
        .Bits(TBIT, 0)
        .Bits(TBIT, 0)
        .Bits(CBIT, 0)
        .Bits(CBIT, 300)
        .Bits(PBIT, 2)
        .Pattern("000 000");
    EXPECT_THROW(DecodeLh5(withMatch.Bytes(), 2), ELZHBadDecodeTable);
}

TEST(LH5Streams, TamperedAndRandomStreamsEndWithBytesOrBadTable) {
    // Any input must either decode to the requested size or be refused; never hang or stray.
    auto original = TextBytes(20000, 11);
    auto intact = EncodeLh5(original);
    std::vector<std::vector<uint8_t>> streams;
    for (size_t at = 0; at < intact.size(); at += 37) {
        auto tampered = intact;
        tampered[at] ^= static_cast<uint8_t>(1 + at % 255);
        streams.push_back(tampered);
    }
    for (uint32_t seed = 0; seed < 100; ++seed) streams.push_back(RandomBytes(3000, seed));
    int refused = 0;
    for (const auto& stream : streams) {
        try {
            auto decoded = DecodeLh5(stream, 20000);
            if (decoded.end == TCodecEnd::Complete)
                EXPECT_EQ(decoded.bytes.size(), 20000u);
            else
                EXPECT_EQ(decoded.end, TCodecEnd::Damaged);
        } catch (const ELZHBadDecodeTable&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
