// Our lh1 and lh5 decoders against lhasa on the encoders' streams of data built to reach the
// decoders' edges: matches at distances around the copy piece and the window size, runs of
// literals across block and buffer ends, members cut short of what the stream holds, and
// members that claim more than it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/archive/codec/CodecTestSupport.h"
#include "tests/support/Bytes.h"
#include "tests/support/LhaReference.h"

namespace {

struct TCase {
    std::string name;
    std::vector<uint8_t> data;
};

void PrintTo(const TCase& c, std::ostream* out) {
    *out << c.name;
}

// A random block of period bytes repeated up to size bytes: matches period bytes back.
std::vector<uint8_t> Periodic(size_t period, size_t size, uint32_t seed) {
    auto block = RandomBytes(period, seed);
    std::vector<uint8_t> data;
    while (data.size() < size) data.insert(data.end(), block.begin(), block.end());
    data.resize(size);
    return data;
}

std::vector<TCase> Cases() {
    std::vector<TCase> cases;
    // Near 16 bytes back a match changes from byte-wise to piece-wise copying; 4096 and 8192
    // are the two windows. 50000 bytes cross the history's first slide.
    for (size_t period : {1, 2, 3, 15, 16, 17, 255, 4095, 4096, 4097, 8191, 8192, 8193}) {
        cases.push_back({"Period" + std::to_string(period),
                         Periodic(period, std::max<size_t>(50000, 3 * period + 999),
                                  static_cast<uint32_t>(period))});
    }
    // More symbols than an lh5 block holds, and literals only across many buffers.
    cases.push_back({"Literals", RandomBytes(150000, 1)});
    std::vector<uint8_t> mixed = Periodic(300, 40000, 2);
    auto noise = RandomBytes(30000, 3);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    auto far = Periodic(7000, 60000, 4);
    mixed.insert(mixed.end(), far.begin(), far.end());
    cases.push_back({"Mixed", mixed});
    // Byte k with odds 2^-(k+1): codes of every length up to the longest, past the look-ups.
    std::mt19937 random(5);
    std::vector<uint8_t> skewed(200000);
    for (auto& b : skewed) b = static_cast<uint8_t>(std::countr_zero(random() | 1u << 24) * 9);
    cases.push_back({"Skewed", skewed});
    return cases;
}

struct TMethod {
    const char* lhaName;
    uint8_t number;
    int64_t (*encoder)(TStream&, TStream&);
};

class LzAgainstLhasa : public testing::TestWithParam<TCase> {};

TEST_P(LzAgainstLhasa, WholeAndCutMembersDecodeAlike) {
    const auto& data = GetParam().data;
    for (const TMethod& method :
         {TMethod{"-lh1-", kMethodLZH, LZHEncode}, TMethod{"-lh5-", kMethodLH5, LH5Encode}}) {
        auto stream = EncodeWith(method.encoder, data);
        // The cut lands inside a match of the periodic data.
        for (size_t size : {data.size(), data.size() * 2 / 3 + 5}) {
            SCOPED_TRACE(std::string(method.lhaName) + " " + std::to_string(size));
            std::vector<uint8_t> expected(data.begin(),
                                          data.begin() + static_cast<ptrdiff_t>(size));
            auto ours = DecodeMember(stream, static_cast<int32_t>(size), method.number);
            EXPECT_EQ(ours.end, TCodecEnd::Complete);
            EXPECT_TRUE(ours.bytes == expected);
            EXPECT_TRUE(DecodeWithLhasa(method.lhaName, stream, expected) == expected);
        }
    }
}

TEST_P(LzAgainstLhasa, MemberLargerThanItsStreamIsDamage) {
    // A member whose expanded size is raised must not be filled with bytes decoded from the
    // zero bits past its stored data: lh5 reads those as blocks of 65536 NULs costing no bits.
    const auto& data = GetParam().data;
    for (const TMethod& method :
         {TMethod{"-lh1-", kMethodLZH, LZHEncode}, TMethod{"-lh5-", kMethodLH5, LH5Encode}}) {
        auto stream = EncodeWith(method.encoder, data);
        for (int32_t raise : {1, 1000, 65536}) {
            SCOPED_TRACE(std::string(method.lhaName) + " +" + std::to_string(raise));
            auto ours =
                DecodeMember(stream, static_cast<int32_t>(data.size()) + raise, method.number);
            EXPECT_EQ(ours.end, TCodecEnd::Damaged);
            ASSERT_LE(ours.bytes.size(), data.size());
            EXPECT_TRUE(std::equal(ours.bytes.begin(), ours.bytes.end(), data.begin()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, LzAgainstLhasa, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(LzStreams, EveryStreamSizeDecodesExactlyAndNoFurther) {
    // The last symbol may end on any bit of the last byte: every size from 1 to 300 bytes and
    // a few around the block, buffer and window sizes, for literals, runs and text.
    std::vector<size_t> sizes;
    for (size_t size = 1; size <= 300; ++size) sizes.push_back(size);
    for (size_t size : {4095, 4096, 8191, 8192, 8193, 65535, 65536, 65537, 70001})
        sizes.push_back(size);
    for (const TMethod& method :
         {TMethod{"-lh1-", kMethodLZH, LZHEncode}, TMethod{"-lh5-", kMethodLH5, LH5Encode}}) {
        for (uint32_t kind = 0; kind < 3; ++kind) {
            for (size_t size : sizes) {
                auto data = kind == 0   ? RandomBytes(size, static_cast<uint32_t>(size))
                            : kind == 1 ? std::vector<uint8_t>(size, 'a')
                                        : Periodic(37, size, static_cast<uint32_t>(size));
                SCOPED_TRACE(std::string(method.lhaName) + " kind " + std::to_string(kind) +
                             " size " + std::to_string(size));
                auto stream = EncodeWith(method.encoder, data);
                auto exact = DecodeMember(stream, static_cast<int32_t>(size), method.number);
                ASSERT_EQ(exact.end, TCodecEnd::Complete);
                ASSERT_TRUE(exact.bytes == data);
                auto raised = DecodeMember(stream, static_cast<int32_t>(size) + 1, method.number);
                ASSERT_EQ(raised.end, TCodecEnd::Damaged);
            }
        }
    }
}

}  // namespace
