// The codec driver and its two simple methods: buffer edges, checksum, progress and cancel,
// unscrambling, methods without a decoder, and the run-length stream both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "archive/codec/CodecDriver.h"
#include "archive/codec/CodecMethods.h"
#include "tests/archive/codec/CodecTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A memory stream that also records the size of every write it receives.
class TRecordingStream : public TMemoryStream {
  public:
    void WriteBuffer(const void* buffer, int64_t count) override {
        Writes.push_back(count);
        TMemoryStream::WriteBuffer(buffer, count);
    }
    std::vector<int64_t> Writes;
};

struct TRun {
    Bytes output;
    int32_t checksum = -7;  // what the caller preset; a cancel at the start leaves it
    std::vector<int32_t> reports;
    std::vector<int64_t> writes;
    int64_t sourcePosition = 0;
    TCodecEnd end = TCodecEnd::Complete;
};

// A destSize for Expand: as many bytes as are stored, which a plain member expands to.
constexpr int32_t kStoredSize = -1;

// Runs one member through RunCodec; cancelAt answers -1 at that report (counted from 0).
TRun Expand(const Bytes& stored, uint8_t method, int32_t destSize = kStoredSize, int cancelAt = -1,
            int32_t key = 0, bool scrambled = false) {
    if (destSize == kStoredSize) destSize = static_cast<int32_t>(stored.size());
    TMemoryStream source = MemoryOf(stored);
    TRecordingStream dest;
    TRun run;
    TCodecJob job{&dest,
                  &source,
                  static_cast<int32_t>(stored.size()),
                  destSize,
                  method,
                  scrambled,
                  key,
                  [&](int32_t& percent) {
                      run.reports.push_back(percent);
                      if (static_cast<int>(run.reports.size()) - 1 == cancelAt) percent = -1;
                  }};
    TCompThreadSafety state;
    run.end = RunCodec(state, job, run.checksum);
    run.output = dest.Bytes();
    run.writes = dest.Writes;
    run.sourcePosition = source.Position();
    return run;
}

Bytes RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

int32_t Sum(const Bytes& bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return static_cast<int32_t>(sum);
}

TEST(StoreCopy, CopiesAcrossBufferEdgesWithWholeBlockWrites) {
    for (size_t size : {0, 1, 8191, 8192, 8193, 3 * 8192 + 5}) {
        SCOPED_TRACE(size);
        Bytes data = RandomBytes(size, static_cast<unsigned>(size));
        TRun run = Expand(data, kMethodNON);
        EXPECT_EQ(run.output, data);
        EXPECT_EQ(run.checksum, Sum(data));
        for (size_t i = 0; i + 1 < run.writes.size(); ++i) EXPECT_EQ(run.writes[i], 8192);
        // A full last buffer goes out in the final write, never as an extra empty one.
        EXPECT_EQ(run.writes.size(), (size + 8191) / 8192);
    }
}

TEST(RunCodec, ReportsStartEachBlockAndEnd) {
    // Input blocks give 40, 81 and 100; each output block written repeats the share read.
    EXPECT_EQ(Expand(Bytes(20000, 1), kMethodNON).reports,
              (std::vector<int32_t>{0, 40, 81, 81, 100, 100, 100}));
    // Above 100000 stored bytes the share is read div (size div 100).
    EXPECT_EQ(Expand(Bytes(100001, 1), kMethodNON).reports[1], 8192 / 1000);
    EXPECT_EQ(Expand(Bytes(100000, 1), kMethodNON).reports[1], 8192 * 100 / 100000);
}

TEST(RunCodec, ReportsAfterEveryOutputBlockAlsoWithoutInput) {
    // 640 stored bytes, read as one block, expand to five output blocks: four written on the
    // way, each with its report, and the last at the end.
    Bytes stored;
    for (int i = 0; i < 160; ++i) stored.insert(stored.end(), {'a', RLEMarker, 0xFF, 'b'});
    TRun run = Expand(stored, kMethodRLE, 5 * 8192);
    ASSERT_EQ(run.output.size(), 5u * 8192);
    EXPECT_EQ(run.reports, (std::vector<int32_t>{0, 100, 100, 100, 100, 100, 100}));
    EXPECT_EQ(run.end, TCodecEnd::Complete);
}

TEST(RunCodec, CancelStopsTheMemberAtOnce) {
    Bytes stored(30000, 'x');
    // Reports: 0 at the start; input blocks at 1, 2, 4 and 6; output blocks at 3, 5 and 7; the
    // end at 8. A cancel keeps back the block being filled.
    const struct {
        int cancelAt;
        size_t written;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 8192}, {6, 16384}, {8, 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancelAt);
        TRun run = Expand(stored, kMethodNON, kStoredSize, c.cancelAt);
        EXPECT_EQ(run.end, TCodecEnd::Cancelled);
        EXPECT_EQ(run.reports.size(), static_cast<size_t>(c.cancelAt + 1));
        EXPECT_EQ(run.output.size(), c.written);
        if (c.cancelAt < 8) {
            EXPECT_EQ(run.checksum, -7);  // untouched, as the caller preset it
        }
    }
    EXPECT_EQ(Expand(stored, kMethodNON).reports.size(), 9u);
    EXPECT_EQ(Expand(stored, kMethodNON, kStoredSize, 0).sourcePosition, 0);
}

TEST(RunCodec, MethodsWithoutDecoderReadAndWriteNothing) {
    for (uint8_t method : {uint8_t{3}, uint8_t{5}, uint8_t{200}}) {
        TRun run = Expand(Bytes(10, 'a'), method, 10);
        EXPECT_EQ(run.checksum, 0);
        EXPECT_TRUE(run.output.empty());
        EXPECT_EQ(run.sourcePosition, 0);
        EXPECT_EQ(run.reports, (std::vector<int32_t>{0, 100}));
    }
}

// A member whose stored data or sizes do not hold: what it stores, the sizes its header
// claims, and the bytes the source really has.
struct TDamageCase {
    const char* name;
    uint8_t method;
    Bytes stored;        // what the source holds
    int32_t sourceSize;  // what the header says is stored
    int32_t destSize;    // what the header says it expands to
};

TEST(RunCodec, DataThatEndsEarlyOrAnOutputOfAnotherSizeIsDamage) {
    Bytes plain = RandomBytes(20000, 9);
    Bytes rle = {0x41, 0x94, 0xFF, 0x41, 0x94, 0x2D};  // 300 bytes
    Bytes lh5 = EncodeWith(LH5Encode, plain), lh1 = EncodeWith(LZHEncode, plain);
    auto Cut = [](const Bytes& bytes, size_t keep) {
        return Bytes(bytes.begin(), bytes.begin() + keep);
    };
    const TDamageCase cases[] = {
        {"plain, archive cut inside the data", kMethodNON, Cut(plain, 9000), 20000, 20000},
        {"plain, cut inside the first block", kMethodNON, Cut(plain, 10), 20000, 20000},
        {"plain, expanded size raised", kMethodNON, plain, 20000, 20001},
        {"plain, expanded size lowered", kMethodNON, plain, 20000, 19999},
        {"plain, stored size lowered", kMethodNON, plain, 19000, 20000},
        {"run-length, cut", kMethodRLE, Cut(rle, 3), 6, 300},
        {"run-length, expanded size raised", kMethodRLE, rle, 6, 301},
        {"run-length, expanded size lowered", kMethodRLE, rle, 6, 299},
        {"lh5, cut", kMethodLH5, Cut(lh5, 100), static_cast<int32_t>(lh5.size()), 20000},
        {"lh1, cut", kMethodLZH, Cut(lh1, 100), static_cast<int32_t>(lh1.size()), 20000},
    };
    for (const TDamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream source = MemoryOf(c.stored);
        TMemoryStream dest;
        TCodecJob job{&dest, &source, c.sourceSize, c.destSize, c.method, false, 0, {}};
        TCompThreadSafety state;
        int32_t checksum = -7;
        EXPECT_EQ(RunCodec(state, job, checksum), TCodecEnd::Damaged);
        EXPECT_EQ(checksum, -7);
    }
}

TEST(RunCodec, UnscramblesWithKeyBytesLowFirstOnlyWhenAsked) {
    Bytes plain = {'a', 'b', 'c', 'd', 'e'};
    Bytes scrambled = {'a' ^ 0x04, 'b' ^ 0x03, 'c' ^ 0x02, 'd' ^ 0x01, 'e' ^ 0x04};
    EXPECT_EQ(Expand(scrambled, kMethodNON, kStoredSize, -1, 0x01020304, true).output, plain);
    EXPECT_EQ(Expand(plain, kMethodNON, kStoredSize, -1, 0x01020304, false).output, plain);
    EXPECT_EQ(Expand(plain, kMethodNON, kStoredSize, -1, 0, true).output, plain);
}

TEST(RunCodec, UnscramblesLzMembersAcrossInputBuffers) {
    // The bit readers take unscrambled bytes several at a time from buffer after buffer.
    Bytes data = RandomBytes(20000, 7);
    for (int copy = 0; copy < 40; ++copy) data.insert(data.end(), data.begin(), data.begin() + 997);
    const int32_t key = 0x0A0B0C0D;
    using TEncoder = int64_t (*)(TStream&, TStream&);
    const std::pair<uint8_t, TEncoder> methods[] = {{kMethodLH5, LH5Encode},
                                                    {kMethodLZH, LZHEncode}};
    for (auto [method, encoder] : methods) {
        SCOPED_TRACE(method);
        Bytes stored = EncodeWith(encoder, data);
        ASSERT_GT(stored.size(), 2u * kCodecBufferSize);
        for (size_t i = 0; i < stored.size(); ++i)
            stored[i] ^= static_cast<uint8_t>(key >> (8 * (i % 4)));
        TRun run = Expand(stored, method, static_cast<int32_t>(data.size()), -1, key, true);
        EXPECT_EQ(run.output, data);
        EXPECT_EQ(run.checksum, Sum(data));
    }
}

struct TRleCase {
    const char* name;
    Bytes stored;
    Bytes expanded;
};

TEST(RLEDecode, ExpandsTheMarkerPairs) {
    const TRleCase cases[] = {
        {"Run", {0x41, 0x94, 0x04, 0x42}, {0x41, 0x41, 0x41, 0x41, 0x42}},
        {"EscapedMarker", {0x94, 0x00}, {0x94}},
        {"Plain", {0x41, 0x41, 0x42}, {0x41, 0x41, 0x42}},
        {"PairAtStartRepeatsZero", {0x94, 0x03}, {0x00, 0x00}},
        {"CountOneAddsNothing", {0x41, 0x94, 0x01}, {0x41}},
        {"MarkerLastReadsAsZeroCount", {0x41, 0x94}, {0x41, 0x94}},
        {"SecondPairRepeatsTheMarker", {0x41, 0x94, 0x02, 0x94, 0x02}, {0x41, 0x41, 0x94}},
    };
    for (const TRleCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRun run = Expand(c.stored, kMethodRLE, static_cast<int32_t>(c.expanded.size()));
        EXPECT_EQ(run.output, c.expanded);
        EXPECT_EQ(run.checksum, Sum(c.expanded));
    }
    Bytes stored = {0x41, 0x94, 0xFF, 0x41, 0x94, 0x2D};
    EXPECT_EQ(Expand(stored, kMethodRLE, 300).output, Bytes(300, 0x41));
}

// Codes data with RLEEncode.
Bytes Encode(const Bytes& data) {
    TMemoryStream source = MemoryOf(data);
    TMemoryStream dest;
    int64_t written = RLEEncode(source, dest);
    EXPECT_EQ(written, static_cast<int64_t>(dest.Bytes().size()));
    return dest.Bytes();
}

TEST(RLEEncode, RoundTripsRunsOfEveryKind) {
    Bytes mixed = RandomBytes(20000, 3);
    for (size_t i = 0; i < mixed.size(); i += 700) {
        std::fill_n(mixed.begin() + i, std::min<size_t>(i % 600, mixed.size() - i), mixed[i]);
    }
    const std::pair<const char*, Bytes> cases[] = {
        {"Empty", {}},
        {"Markers", Bytes(1000, 0x94)},
        {"MarkerPairs", {0x94, 0x94, 0x41, 0x94, 0x41, 0x41, 0x94, 0x00}},
        {"ZerosAcrossBuffers", Bytes(3 * 8192 + 1, 0)},
        {"Random", RandomBytes(10000, 4)},
        {"Mixed", mixed},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Expand(Encode(data), kMethodRLE, static_cast<int32_t>(data.size())).output, data);
    }
    EXPECT_EQ(Encode(Bytes(300, 0x41)), (Bytes{0x41, 0x94, 0xFF, 0x41, 0x94, 0x2D}));
}

}  // namespace
