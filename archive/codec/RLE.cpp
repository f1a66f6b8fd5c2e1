// The run-length method: a marker byte followed by a count repeats the byte before the marker.
#include <algorithm>
#include <vector>

#include "archive/codec/CodecMethods.h"

void RLEDecode(TCompThreadSafety& state) {
    for (;;) {
        uint8_t b = state.GetByte();
        if (state.FEndOfInput) return;
        if (b != RLEMarker) {
            state.PutByte(b);
        } else {
            // A marker as the very last byte finds no count, which then reads as 0.
            uint8_t count = state.GetByte();
            if (count == 0) {
                state.PutByte(RLEMarker);
            } else {
                for (int i = 1; i < count; ++i) state.PutByte(state.FLastByte);
            }
        }
        state.FLastByte = b;
    }
}

namespace {

// Most copies one marker pair adds after the literal before it: a count byte of 255.
constexpr int kMaxPairCopies = 254;

// Collects coded bytes and writes them to the destination in whole buffers.
class TRLEOutput {
  public:
    explicit TRLEOutput(TStream& dest) : FDest(dest) { FBuffer.reserve(kCodecBufferSize); }

    void Put(uint8_t b) {
        if (FBuffer.size() == kCodecBufferSize) Flush();
        FBuffer.push_back(b);
    }

    // Writes one byte of the source as it stands; the marker itself goes as a pair with count 0.
    void PutLiteral(uint8_t b) {
        Put(b);
        if (b == RLEMarker) Put(0);
    }

    // Writes out what is buffered; returns the bytes written in all.
    int64_t Flush() {
        FDest.WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
        FWritten += static_cast<int64_t>(FBuffer.size());
        FBuffer.clear();
        return FWritten;
    }

  private:
    TStream& FDest;
    std::vector<uint8_t> FBuffer;
    int64_t FWritten = 0;
};

// Codes a run of length equal bytes b. Each marker pair repeats the byte before it, and after
// a pair that byte is the marker, so every pair follows a fresh literal of b.
void PutRun(TRLEOutput& out, uint8_t b, int64_t length) {
    int literalCost = b == RLEMarker ? 2 : 1;
    while (length > 0) {
        out.PutLiteral(b);
        --length;
        int64_t copies = std::min<int64_t>(length, kMaxPairCopies);
        if (copies * literalCost > 2) {
            out.Put(RLEMarker);
            out.Put(static_cast<uint8_t>(copies + 1));
            length -= copies;
        }
    }
}

}  // namespace

int64_t RLEEncode(TStream& source, TStream& dest) {
    TRLEOutput out(dest);
    std::vector<uint8_t> buffer(kCodecBufferSize);
    int runByte = -1;
    int64_t runLength = 0;
    for (int64_t got; (got = source.Read(buffer.data(), kCodecBufferSize)) > 0;) {
        for (int64_t i = 0; i < got; ++i) {
            if (buffer[i] == runByte) {
                ++runLength;
                continue;
            }
            if (runLength > 0) PutRun(out, static_cast<uint8_t>(runByte), runLength);
            runByte = buffer[i];
            runLength = 1;
        }
    }
    if (runLength > 0) PutRun(out, static_cast<uint8_t>(runByte), runLength);
    return out.Flush();
}
