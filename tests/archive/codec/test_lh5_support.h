#pragma once
// Helpers of the lh5 tests: run streams through the codec driver, run the encoder on memory,
// write hand-made bit streams and make test data.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CodecDriver.h"
#include "CodecMethods.h"
#include "LH5BitWriter.h"
#include "TestData.h"

// A memory stream holding bytes, positioned at its start.
inline TMemoryStream MemoryOf(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

struct TLH5Decoded {
    std::vector<uint8_t> bytes;
    uint32_t checksum = 0;
};

// Expands an lh5 stream into destSize bytes through the codec driver.
inline TLH5Decoded DecodeLh5(const std::vector<uint8_t>& stream, int32_t destSize,
                             TShowProgressEvent progress = {}) {
    TMemoryStream source = MemoryOf(stream);
    TMemoryStream dest;
    TCompThreadSafety state;
    TCodecJob job;
    job.Dest = &dest;
    job.Source = &source;
    job.SourceSize = static_cast<int32_t>(stream.size());
    job.DestSize = destSize;
    job.Method = kMethodLH5;
    job.Progress = std::move(progress);
    int32_t checksum = 0;
    RunCodec(state, job, checksum);
    return {dest.Bytes(), static_cast<uint32_t>(checksum)};
}

// The encoder's stream for data, checking the byte count it reports.
inline std::vector<uint8_t> EncodeLh5(const std::vector<uint8_t>& data) {
    TMemoryStream source = MemoryOf(data);
    TMemoryStream dest;
    int64_t written = LH5Encode(source, dest);
    EXPECT_EQ(written, static_cast<int64_t>(dest.Bytes().size()));
    return dest.Bytes();
}

// Builds a bit stream field by field, most significant bit first.
class TBitStreamBuilder {
  public:
    // Appends value in n bits.
    TBitStreamBuilder& Bits(int n, uint32_t value) {
        writer_.Put(n, value);
        return *this;
    }
    // Appends a string of '0' and '1' characters (others are ignored, for readability).
    TBitStreamBuilder& Pattern(const std::string& bits) {
        for (char c : bits)
            if (c == '0' || c == '1') writer_.Put(1, c == '1');
        return *this;
    }
    // The bytes, the last one padded with zero bits.
    std::vector<uint8_t> Bytes() {
        writer_.Finish();
        return stream_.Bytes();
    }

  private:
    TMemoryStream stream_;
    TLH5BitWriter writer_{stream_};
};

// Text-like data: words from a small vocabulary with varying punctuation.
inline std::vector<uint8_t> TextBytes(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the ",   "window ",  "archive ",  "member ",
                                         "of ",    "help ",    "language ", "download, ",
                                         "data. ", "source\n", "a ",        "and "};
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        std::string word = kWords[random() % 12];
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    bytes.resize(size);
    return bytes;
}

// The 32-bit wrapping byte sum the driver reports.
inline uint32_t ByteSum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return sum;
}
