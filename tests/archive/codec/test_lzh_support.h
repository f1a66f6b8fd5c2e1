#pragma once
// Helpers of the lh1 tests: run the decoder through the codec driver, run the encoder on
// memory, and make test data.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/codec/LZHSymbolWriter.h"
#include "platform/Stream.h"
#include "tests/archive/codec/CodecTestSupport.h"
#include "tests/support/Bytes.h"

// Decodes stream into destSize bytes as an "LZH" member through the codec driver.
inline TDecodeResult DecodeLzh(const std::vector<uint8_t>& stream, int32_t destSize,
                               TShowProgressEvent progress = {}) {
    return DecodeMember(stream, destSize, kMethodLZH, std::move(progress));
}

// The encoder's stream for data.
inline std::vector<uint8_t> EncodeLzh(const std::vector<uint8_t>& data) {
    return EncodeWith(LZHEncode, data);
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
