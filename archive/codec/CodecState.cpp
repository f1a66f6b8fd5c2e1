#include "CodecState.h"

#include <algorithm>
#include <cstring>

namespace {
// Percent of total done, in the integer steps the progress protocol defines.
int32_t ProgressPercent(int32_t done, int32_t total) {
    if (total > 100000) return done / (total / 100);
    return total == 0 ? 0 : done * 100 / total;
}

// The 32-bit wrapping sum of count bytes, eight at a time in 16-bit lanes.
uint32_t SumOfBytes(const uint8_t* bytes, int32_t count) {
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FF;
    constexpr int kWordsPerFold = 128;  // 128 words add at most 128 * 510 to a 16-bit lane
    uint32_t sum = 0;
    int32_t i = 0;
    while (count - i >= 8) {
        uint64_t lanes = 0;
        for (int words = 0; words < kWordsPerFold && count - i >= 8; ++words, i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
        }
        for (int lane = 0; lane < 4; ++lane)
            sum += static_cast<uint32_t>((lanes >> (16 * lane)) & 0xFFFF);
    }
    for (; i < count; ++i) sum += bytes[i];
    return sum;
}
}  // namespace

bool TCompThreadSafety::Refill() {
    FEndOfInput = true;
    int32_t got = 0;
    if (FInRemaining > 0) {
        if (FInRemaining < FInChunk) FInChunk = FInRemaining;
        got = static_cast<int32_t>(FSource->Read(FInBuf, FInChunk));
        FInRemaining -= got;
    }
    if (got == 0) {
        if (++FInOverrun > kInputLookAheadBytes) throw TCodecStopped{TCodecEnd::Damaged};
        return false;
    }
    FInEnd = FInBuf + got;
    FInPos = FInBuf;
    FInTotal += got;
    ReportProgress();
    std::this_thread::yield();
    FEndOfInput = false;
    return true;
}

void TCompThreadSafety::ReportProgress() {
    if (!FProgressHandler) return;
    int32_t percent = ProgressPercent(FInTotal, FInTotal + FInRemaining);
    FProgressHandler(percent);
    if (percent == -1) throw TCodecStopped{TCodecEnd::Cancelled};
}

void TCompThreadSafety::FlushFullBuffer() {
    std::this_thread::yield();
    FDest->WriteBuffer(FOutBuf, kCodecBufferSize);
    FOutPos = FOutBuf;
    ReportProgress();
}

void TCompThreadSafety::PutBytes(const uint8_t* bytes, int32_t count) {
    while (count > 0) {
        if (FOutPos == FOutEnd) FlushFullBuffer();
        auto chunk = static_cast<int32_t>(std::min<ptrdiff_t>(count, FOutEnd - FOutPos));
        std::memcpy(FOutPos, bytes, static_cast<size_t>(chunk));
        FOutSum += SumOfBytes(bytes, chunk);
        FOutPos += chunk;
        bytes += chunk;
        count -= chunk;
    }
}
