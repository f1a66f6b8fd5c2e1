#include "archive/codec/CodecState.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Percent of total done, in the integer steps the progress protocol defines.
int32_t ProgressPercent(int32_t done, int32_t total) {
    if (total > 100000) return done / (total / 100);
    return total == 0 ? 0 : done * 100 / total;
}

// The 32-bit wrapping sum of count bytes. With SSE2 one instruction (psadbw) adds up 16 bytes,
// a quarter of the work of the widening adds a plain loop compiles to.
uint32_t SumOfBytes(const uint8_t* bytes, int32_t count) {
    uint32_t sum = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;  // two 64-bit sums, far from overflowing for an int32_t count
    for (; count - i >= 16; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(block, zero));
    }
    sum = static_cast<uint32_t>(_mm_cvtsi128_si32(lanes)) +
          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
#endif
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
        // The archive ends inside the member's stored data: the rest is missing, not zeros.
        if (got == 0) throw TCodecStopped{TCodecEnd::Damaged};
        FInRemaining -= got;
    }
    if (got == 0) {
        if (++FInOverrun > kInputLookAheadBytes) throw TCodecStopped{TCodecEnd::Damaged};
        return false;
    }
    FInEnd = FInBuf + got;
    FInPos = FInBuf;
    if (FUnscramble)
        for (uint8_t* b = FInBuf; b != FInEnd; ++b) *b = ScrambleByte(*b);
    FInTotal += got;
    ReportProgress();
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
    FDest->WriteBuffer(FOutBuf, kCodecBufferSize);
    FOutFlushed += kCodecBufferSize;
    FOutPos = FOutBuf;
    ReportProgress();
}

void TCompThreadSafety::PutBytes(const uint8_t* bytes, int32_t count) {
    while (count > 0) {
        if (FOutPos == FOutEnd) FlushFullBuffer();
        auto chunk = static_cast<int32_t>(std::min<std::ptrdiff_t>(count, FOutEnd - FOutPos));
        std::memcpy(FOutPos, bytes, static_cast<size_t>(chunk));
        FOutSum += SumOfBytes(bytes, chunk);
        FOutPos += chunk;
        bytes += chunk;
        count -= chunk;
    }
}
