#include "CodecState.h"

namespace {
// Percent of total done, in the integer steps the progress protocol defines.
int32_t ProgressPercent(int32_t done, int32_t total) {
    if (total > 100000) return done / (total / 100);
    return total == 0 ? 0 : done * 100 / total;
}
}  // namespace

bool TCompThreadSafety::Refill() {
    FEndOfInput = true;
    if (FInRemaining == 0) return false;
    if (FInRemaining < FInChunk) FInChunk = FInRemaining;
    auto got = static_cast<int32_t>(FSource->Read(FInBuf, FInChunk));
    FInRemaining -= got;
    if (got == 0) return false;
    FInEnd = FInBuf + got;
    FInPos = FInBuf;
    if (FProgressHandler) {
        FInTotal += got;
        int32_t percent = ProgressPercent(FInTotal, FInTotal + FInRemaining);
        FProgressHandler(percent);
        if (percent == -1) return false;
    }
    std::this_thread::yield();
    FEndOfInput = false;
    return true;
}

void TCompThreadSafety::FlushFullBuffer() {
    std::this_thread::yield();
    FDest->WriteBuffer(FOutBuf, kCodecBufferSize);
    FOutPos = FOutBuf;
}
