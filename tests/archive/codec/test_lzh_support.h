#pragma once
// Helpers of the lh1 tests: run the decoder through the codec driver, run the encoder on
// memory, and make test data.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CodecDriver.h"
#include "CodecMethods.h"
#include "LZHSymbolWriter.h"
#include "Stream.h"
#include "TestData.h"

// A memory stream holding bytes, positioned at its start.
inline std::unique_ptr<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
    auto stream = std::make_unique<TMemoryStream>();
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

struct TDecodeResult {
    std::vector<uint8_t> bytes;
    uint32_t checksum = 0;
    int32_t unread = 0;  // stream bytes never fetched from the source
};

// Decodes stream into destSize bytes as an "LZH" member through the codec driver.
inline TDecodeResult DecodeLzh(const std::vector<uint8_t>& stream, int32_t destSize,
                               TShowProgressEvent progress = {}) {
    auto source = StreamOf(stream);
    TMemoryStream dest;
    TCompThreadSafety state;
    TCodecJob job;
    job.Dest = &dest;
    job.Source = source.get();
    job.SourceSize = static_cast<int32_t>(stream.size());
    job.DestSize = destSize;
    job.Method = kMethodLZH;
    job.Progress = std::move(progress);
    int32_t checksum = 0;
    RunCodec(state, job, checksum);
    return {dest.Bytes(), static_cast<uint32_t>(checksum), state.FInRemaining};
}

// The encoder's stream for data.
inline std::vector<uint8_t> EncodeLzh(const std::vector<uint8_t>& data) {
    auto source = StreamOf(data);
    TMemoryStream dest;
    int64_t written = LZHEncode(*source, dest);
    EXPECT_EQ(written, static_cast<int64_t>(dest.Bytes().size()));
    return dest.Bytes();
}

// English-like text: words from a small vocabulary, with line breaks.
inline std::vector<uint8_t> TextBytes(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"the",  "language", "of",      "help",    "learning",
                                         "word", "sentence", "and",     "a",       "lesson",
                                         "verb", "noun",     "Vexmoor", "grammar", "to",
                                         "is",   "example",  "sound"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
        text += random() % 12 == 0 ? ".\r\n" : " ";
    }
    return {text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)};
}

// Runs of random bytes with random lengths up to maxRun.
inline std::vector<uint8_t> RunBytes(size_t size, int maxRun, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        auto value = static_cast<uint8_t>(random());
        size_t run = std::min<size_t>(1 + random() % maxRun, size - bytes.size());
        bytes.insert(bytes.end(), run, value);
    }
    return bytes;
}
