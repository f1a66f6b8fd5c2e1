#pragma once
// Helpers shared by the method tests: memory streams, one member decoded through the codec
// driver, and an encoder run on memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "archive/codec/CodecDriver.h"
#include "archive/codec/CodecMethods.h"
#include "platform/Stream.h"

// A memory stream holding bytes, positioned at its start.
inline TMemoryStream MemoryOf(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    return stream;
}

struct TDecodeResult {
    std::vector<uint8_t> bytes;
    uint32_t checksum = 0;
    int32_t unread = 0;  // stream bytes never fetched from the source
    TCodecEnd end = TCodecEnd::Complete;
};

// Expands stream into destSize bytes as a member of method through the codec driver on state,
// which may have served members before.
inline TDecodeResult DecodeMemberOn(TCompThreadSafety& state, const std::vector<uint8_t>& stream,
                                    int32_t destSize, uint8_t method,
                                    TShowProgressEvent progress = {}) {
    TMemoryStream source = MemoryOf(stream);
    TMemoryStream dest;
    TCodecJob job;
    job.Dest = &dest;
    job.Source = &source;
    job.SourceSize = static_cast<int32_t>(stream.size());
    job.DestSize = destSize;
    job.Method = method;
    job.Progress = std::move(progress);
    int32_t checksum = 0;
    TCodecEnd end = RunCodec(state, job, checksum);
    return {dest.Bytes(), static_cast<uint32_t>(checksum), state.FInRemaining, end};
}

// Expands stream into destSize bytes as a member of method through the codec driver.
inline TDecodeResult DecodeMember(const std::vector<uint8_t>& stream, int32_t destSize,
                                  uint8_t method, TShowProgressEvent progress = {}) {
    TCompThreadSafety state;
    return DecodeMemberOn(state, stream, destSize, method, std::move(progress));
}

// The stream an encoder makes of data, checking the byte count it reports.
inline std::vector<uint8_t> EncodeWith(int64_t (*encoder)(TStream&, TStream&),
                                       const std::vector<uint8_t>& data) {
    TMemoryStream source = MemoryOf(data);
    TMemoryStream dest;
    int64_t written = encoder(source, dest);
    EXPECT_EQ(written, static_cast<int64_t>(dest.Bytes().size()));
    return dest.Bytes();
}
