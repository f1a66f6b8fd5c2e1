#pragma once
// Helpers of the lh5 tests: run streams through the codec driver, run the encoder on memory,
// write hand-made bit streams and make test data.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive/codec/BitWriter.h"
#include "tests/archive/codec/CodecTestSupport.h"
#include "tests/support/Bytes.h"

// Expands an lh5 stream into destSize bytes through the codec driver.
inline TDecodeResult DecodeLh5(const std::vector<uint8_t>& stream, int32_t destSize,
                               TShowProgressEvent progress = {}) {
    return DecodeMember(stream, destSize, kMethodLH5, std::move(progress));
}

// The encoder's stream for data.
inline std::vector<uint8_t> EncodeLh5(const std::vector<uint8_t>& data) {
    return EncodeWith(LH5Encode, data);
}

// Builds a bit stream field by field, most significant bit first.
class TBitStreamBuilder {
  public:
    // Appends value in n bits.
    TBitStreamBuilder& Bits(int n, uint32_t value) {
        FWriter.Put(n, value);
        return *this;
    }
    // Appends a string of '0' and '1' characters (others are ignored, for readability).
    TBitStreamBuilder& Pattern(const std::string& bits) {
        for (char c : bits)
            if (c == '0' || c == '1') FWriter.Put(1, c == '1');
        return *this;
    }
    // The bytes, the last one padded with zero bits.
    std::vector<uint8_t> Bytes() {
        FWriter.Finish();
        return FStream.Bytes();
    }

  private:
    TMemoryStream FStream;
    TBitWriter FWriter{FStream};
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
