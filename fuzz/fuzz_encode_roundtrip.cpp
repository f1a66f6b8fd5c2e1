// Codes arbitrary bytes with the lh1 and lh5 encoders, plain and thorough, and checks that the
// decoder gives each stream back as those bytes. The first input byte says how many copies of
// the rest are coded (each copy's first byte is its number), so that short inputs also reach
// past the windows, the parse pieces and the blocks' symbol limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/codec/CodecDriver.h"
#include "archive/codec/CodecMethods.h"
#include "archive/codec/LH5Encoder.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Stream.h"

namespace {

TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

std::vector<uint8_t> Copies(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    const int copies = 1 << (data[0] % 8);
    std::vector<uint8_t> bytes;
    for (int copy = 0; copy < copies; ++copy) {
        bytes.insert(bytes.end(), data + 1, data + size);
        if (size > 1) bytes[bytes.size() - (size - 1)] = static_cast<uint8_t>(copy);
    }
    return bytes;
}

// Whether stream, of method, expands to exactly bytes.
bool DecodesTo(const std::vector<uint8_t>& stream, uint8_t method,
               const std::vector<uint8_t>& bytes) {
    TCompThreadSafety state;
    TMemoryStream source = StreamOf(stream);
    TMemoryStream dest;
    const TCodecJob job{&dest,
                        &source,
                        static_cast<int32_t>(stream.size()),
                        static_cast<int32_t>(bytes.size()),
                        method,
                        false,
                        0,
                        {}};
    int32_t checksum = 0;
    return RunCodec(state, job, checksum) == TCodecEnd::Complete && dest.Bytes() == bytes;
}

// The stream encode makes of bytes.
template <class Encode>
std::vector<uint8_t> Coded(const std::vector<uint8_t>& bytes, Encode encode) {
    TMemoryStream source = StreamOf(bytes);
    TMemoryStream dest;
    encode(source, dest);
    return dest.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One encoder per kind for every input, as the archive writer keeps one for all members.
    static TLH5Encoder plain, best;
    best.SetBest(true);
    const std::vector<uint8_t> bytes = Copies(data, size);
    auto lh5 = [](TLH5Encoder& encoder) {
        return [&encoder](TStream& source, TStream& dest) { encoder.Encode(source, dest); };
    };
    FuzzCheck(DecodesTo(Coded(bytes, lh5(plain)), kMethodLH5, bytes), "lh5 streams decode");
    FuzzCheck(DecodesTo(Coded(bytes, lh5(best)), kMethodLH5, bytes), "thorough lh5 streams decode");
    FuzzCheck(DecodesTo(Coded(bytes, LZHEncode), kMethodLZH, bytes), "lh1 streams decode");
    FuzzCheck(DecodesTo(Coded(bytes, LZHEncodeBest), kMethodLZH, bytes),
              "thorough lh1 streams decode");
    return 0;
}
