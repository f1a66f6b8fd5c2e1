// The lh5 encoder's streams decode to the original through our decoder and through lhasa.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "archive/codec/LH5Encoder.h"
#include "tests/archive/codec/test_lh5_support.h"
#include "tests/support/LhaReference.h"

namespace {

struct TSample {
    std::string name;
    std::vector<uint8_t> data;
};

// Bytes in which no three repeat within a window (nor spell the window's first spaces), so that
// every parse codes them as one literal each: the blocks then hold a known number of symbols.
std::vector<uint8_t> LiteralsOnly(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    std::unordered_map<uint32_t, size_t> lastSeen;  // where each triple last ended
    while (bytes.size() < size) {
        auto byte = static_cast<uint8_t>(random());
        size_t n = bytes.size();
        if (byte == 0x20) continue;
        if (n >= 2) {
            uint32_t triple = bytes[n - 2] << 16 | bytes[n - 1] << 8 | byte;
            auto seen = lastSeen.find(triple);
            if (seen != lastSeen.end() && n - seen->second <= 8192) continue;
            lastSeen[triple] = n;
        }
        bytes.push_back(byte);
    }
    return bytes;
}

// Words of 2 to 9 letters from a vocabulary of 2,000, each followed by a space or a newline.
std::vector<uint8_t> ProseBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> words(2000);
    for (std::string& word : words)
        for (size_t length = 2 + random() % 8; word.size() < length;)
            word += static_cast<char>('a' + random() % 26);
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        // Zipf-like: the first words are far the most frequent.
        const std::string& word = words[random() % (1 + random() % words.size())];
        bytes.insert(bytes.end(), word.begin(), word.end());
        bytes.push_back(random() % 12 == 0 ? '\n' : ' ');
    }
    bytes.resize(size);
    return bytes;
}

// Stretches of text between stretches of random bytes longer than a flat block's shortest run,
// as packed data holds, so that the text's repeats are often out of the window's reach.
std::vector<uint8_t> TextAmidNoise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> text = ProseBytes(size, seed), bytes;
    for (size_t at = 0; bytes.size() < size; at += 4096) {
        bytes.insert(bytes.end(), text.begin() + at, text.begin() + at + 4096);
        auto noise = RandomBytes(2048 + random() % 8192, random());
        bytes.insert(bytes.end(), noise.begin(), noise.end());
    }
    return bytes;
}

// Data of the kinds help archives hold, and the sizes around the window size.
std::vector<TSample> Samples() {
    std::vector<TSample> samples = {
        {"Empty", {}},
        {"OneByte", {0x41}},
        {"Text8191", TextBytes(8191, 1)},
        {"Text8192", TextBytes(8192, 2)},
        {"Text8193", TextBytes(8193, 3)},
        {"Random70000", RandomBytes(70000, 4)},
        {"Zeros200000", std::vector<uint8_t>(200000, 0)},
        {"Zeros3000000", std::vector<uint8_t>(3000000, 0)},  // past the thorough parse's block
        {"LeadingSpaces", std::vector<uint8_t>(1000, 0x20)},
        // A block holds at most 65535 symbols: one full block, one more of a single symbol,
        // two full ones.
        {"Literals65535", LiteralsOnly(65535, 10)},
        {"Literals65536", LiteralsOnly(65536, 11)},
        {"Literals131070", LiteralsOnly(131070, 12)},
    };
    std::vector<uint8_t> runs;  // long runs of varying bytes, some longer than a match
    for (int run = 0; runs.size() < 100000; ++run)
        runs.insert(runs.end(), 1 + run * 37 % 700, static_cast<uint8_t>(run));
    samples.push_back({"Runs", runs});
    std::vector<uint8_t> mixed = TextBytes(300000, 5);  // text with random and repeated stretches
    auto noise = RandomBytes(20000, 6);
    mixed.insert(mixed.begin() + 100000, noise.begin(), noise.end());
    mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 9000);
    samples.push_back({"Mixed", mixed});
    samples.push_back({"TextAmidNoise", TextAmidNoise(200000, 13)});
    return samples;
}

class LH5RoundTrip : public testing::TestWithParam<TSample> {};

TEST_P(LH5RoundTrip, OurDecoderRestoresTheOriginal) {
    const auto& data = GetParam().data;
    auto stream = EncodeLh5(data);
    auto decoded = DecodeLh5(stream, static_cast<int32_t>(data.size()));
    EXPECT_EQ(decoded.bytes, data);
    EXPECT_EQ(decoded.checksum, ByteSum(data));
}

TEST_P(LH5RoundTrip, LhasaRestoresTheOriginal) {
    const auto& data = GetParam().data;
    EXPECT_EQ(DecodeWithLhasa("-lh5-", EncodeLh5(data), data), data);
}

// The stream of the thorough parse for data.
std::vector<uint8_t> EncodeBest(const std::vector<uint8_t>& data) {
    TMemoryStream source = MemoryOf(data);
    TMemoryStream dest;
    TLH5Encoder encoder;
    encoder.SetBest(true);
    int64_t written = encoder.Encode(source, dest);
    EXPECT_EQ(written, static_cast<int64_t>(dest.Bytes().size()));
    return dest.Bytes();
}

TEST_P(LH5RoundTrip, BestParseRestoresTheOriginalThroughOursAndLhasa) {
    const auto& data = GetParam().data;
    auto stream = EncodeBest(data);
    auto decoded = DecodeLh5(stream, static_cast<int32_t>(data.size()));
    EXPECT_EQ(decoded.end, TCodecEnd::Complete);
    EXPECT_EQ(decoded.bytes, data);
    EXPECT_EQ(DecodeWithLhasa("-lh5-", stream, data), data);
    EXPECT_EQ(DecodeLh5(stream, static_cast<int32_t>(data.size()) + 1).end, TCodecEnd::Damaged);
}

INSTANTIATE_TEST_SUITE_P(Data, LH5RoundTrip, testing::ValuesIn(Samples()),
                         [](const auto& info) { return info.param.name; });

TEST(LH5Encoder, BestParseIsSmallerOnTextAndBinaryAndNoLargerOnNoise) {
    std::vector<uint8_t> binary;  // records with slowly changing fields, as tables hold
    for (uint32_t i = 0; binary.size() < 300000; ++i) {
        uint32_t record[3] = {i, i / 7 * 3, (i * 2654435761u) >> 28};
        auto* bytes = reinterpret_cast<const uint8_t*>(record);
        binary.insert(binary.end(), bytes, bytes + sizeof record);
    }
    auto text = TextBytes(400000, 8);
    EXPECT_LT(EncodeBest(text).size(), EncodeLh5(text).size() * 99 / 100);
    EXPECT_LT(EncodeBest(binary).size(), EncodeLh5(binary).size());
    auto noise = RandomBytes(100000, 9);
    EXPECT_LE(EncodeBest(noise).size(), EncodeLh5(noise).size());
    // The random stretches go whole in flat blocks (chance matches would cut them into runs too
    // short for one), the text between them in blocks of its own: 0.8 % smaller than the
    // default; 0.45 % when the stretches were left to the splits.
    auto amidNoise = TextAmidNoise(600000, 14);
    EXPECT_LT(EncodeBest(amidNoise).size(), EncodeLh5(amidNoise).size() * 994 / 1000);
    // Blocks of one length and one distance class code each symbol in no bits at all.
    EXPECT_LT(EncodeBest(std::vector<uint8_t>(3000000, 0)).size(), 200u);
}

TEST(LH5Encoder, CompressesRedundantDataWell) {
    EXPECT_LT(EncodeLh5(std::vector<uint8_t>(1 << 20, 0)).size(), 1000u);
    auto text = TextBytes(1 << 20, 7);
    EXPECT_LT(EncodeLh5(text).size(), text.size() / 3);
    auto noise = RandomBytes(1 << 16, 8);
    EXPECT_LT(EncodeLh5(noise).size(), noise.size() + noise.size() / 50);
}

TEST(LH5Encoder, RandomStretchesCostAByteEach) {
    // Sent as flat blocks: 8 bits a byte and a few bytes of headers, alone and amid text (where
    // the text after the noise starts without a window to match).
    auto noise = RandomBytes(100000, 10);
    EXPECT_LT(EncodeLh5(noise).size(), noise.size() + 20);
    auto text = TextBytes(60000, 11);
    auto mixed = text;
    mixed.insert(mixed.begin() + 30000, noise.begin(), noise.end());
    EXPECT_LT(EncodeLh5(mixed).size(), EncodeLh5(text).size() + noise.size() + noise.size() / 100);
}

TEST(LH5Encoder, OneEncoderForManyMembersCodesEachAsAFreshOneWould) {
    // Members alike in content, one after another, so that stale table entries would be found;
    // with the big one the offsets run past many windows.
    TLH5Encoder encoder;
    std::vector<std::vector<uint8_t>> members;
    for (const TSample& sample : Samples()) members.push_back(sample.data);
    for (int i = 0; i < 3; ++i) members.push_back(TextBytes(100 + i, 9));
    members.push_back(members.back());
    for (const std::vector<uint8_t>& data : members) {
        TMemoryStream source;
        source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        source.SetPosition(0);
        TMemoryStream dest;
        int64_t written = encoder.Encode(source, dest);
        EXPECT_EQ(written, static_cast<int64_t>(dest.Bytes().size()));
        EXPECT_EQ(dest.Bytes(), EncodeLh5(data)) << data.size() << " bytes";
    }
}

TEST(LH5Encoder, AMemberAfterNoiseCodesAsOnAFreshEncoder) {
    // Noise ends in a long run of literals, in which 3-byte matches are left out; the next
    // member's first match is one of 3 bytes.
    TLH5Encoder encoder;
    const std::string first3 = "xyzQxyzR";
    for (const std::vector<uint8_t>& data :
         {RandomBytes(5000, 12), std::vector<uint8_t>(first3.begin(), first3.end())}) {
        TMemoryStream source;
        source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        source.SetPosition(0);
        TMemoryStream dest;
        encoder.Encode(source, dest);
        EXPECT_EQ(dest.Bytes(), EncodeLh5(data)) << data.size() << " bytes";
    }
}

TEST(LH5Encoder, SeveralMegabytesInManyBlocksRoundTrip) {
    // Over 65535 symbols per block forces many blocks; text and noise change the codes.
    std::vector<uint8_t> data;
    for (uint32_t seed = 0; data.size() < 3'000'000; ++seed) {
        auto piece = seed % 3 == 0 ? RandomBytes(150000, seed) : TextBytes(400000, seed);
        data.insert(data.end(), piece.begin(), piece.end());
    }
    for (auto encode : {EncodeLh5, EncodeBest}) {
        auto stream = encode(data);
        EXPECT_EQ(DecodeLh5(stream, static_cast<int32_t>(data.size())).bytes, data);
        EXPECT_EQ(DecodeWithLhasa("-lh5-", stream, data), data);
    }
}

}  // namespace
