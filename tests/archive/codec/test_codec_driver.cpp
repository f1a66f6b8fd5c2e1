// The codec driver and its two simple methods: buffer edges, checksum, progress and cancel,
// unscrambling, methods without a decoder, and the run-length stream both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "CodecDriver.h"
#include "CodecTestSupport.h"
#include "CodecMethods.h"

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
};

// Runs one member through RunCodec; cancelAt answers -1 at that report (counted from 0).
TRun Expand(const Bytes& stored, uint8_t method, int32_t destSize = 0, int cancelAt = -1,
            int32_t key = 0, bool scrambled = false) {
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
    RunCodec(state, job, run.checksum);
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
    EXPECT_EQ(Expand(Bytes(20000, 1), kMethodNON).reports,
              (std::vector<int32_t>{0, 40, 81, 100, 100}));
    // Above 100000 stored bytes the share is read div (size div 100).
    EXPECT_EQ(Expand(Bytes(100001, 1), kMethodNON).reports[1], 8192 / 1000);
    EXPECT_EQ(Expand(Bytes(100000, 1), kMethodNON).reports[1], 8192 * 100 / 100000);
}

TEST(RunCodec, CancelAtStartTouchesNothing) {
    TRun run = Expand(Bytes(100, 'x'), kMethodNON, 0, 0);
    EXPECT_EQ(run.reports, (std::vector<int32_t>{0}));
    EXPECT_EQ(run.checksum, -7);
    EXPECT_TRUE(run.output.empty());
    EXPECT_EQ(run.sourcePosition, 0);
}

TEST(RunCodec, CancelAtRefillEndsTheInput) {
    TRun run = Expand(Bytes(30000, 'x'), kMethodNON, 0, 2);
    EXPECT_EQ(run.output.size(), 8192u);  // the first block only; the second is held back
    EXPECT_EQ(run.checksum, Sum(run.output));
    EXPECT_EQ(run.reports.back(), 100);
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

TEST(RunCodec, UnscramblesWithKeyBytesLowFirstOnlyWhenAsked) {
    Bytes plain = {'a', 'b', 'c', 'd', 'e'};
    Bytes scrambled = {'a' ^ 0x04, 'b' ^ 0x03, 'c' ^ 0x02, 'd' ^ 0x01, 'e' ^ 0x04};
    EXPECT_EQ(Expand(scrambled, kMethodNON, 0, -1, 0x01020304, true).output, plain);
    EXPECT_EQ(Expand(plain, kMethodNON, 0, -1, 0x01020304, false).output, plain);
    EXPECT_EQ(Expand(plain, kMethodNON, 0, -1, 0, true).output, plain);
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
        TRun run = Expand(c.stored, kMethodRLE);
        EXPECT_EQ(run.output, c.expanded);
        EXPECT_EQ(run.checksum, Sum(c.expanded));
    }
    Bytes stored = {0x41, 0x94, 0xFF, 0x41, 0x94, 0x2D};
    EXPECT_EQ(Expand(stored, kMethodRLE).output, Bytes(300, 0x41));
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
        EXPECT_EQ(Expand(Encode(data), kMethodRLE).output, data);
    }
    EXPECT_EQ(Encode(Bytes(300, 0x41)), (Bytes{0x41, 0x94, 0xFF, 0x41, 0x94, 0x2D}));
}

}  // namespace
