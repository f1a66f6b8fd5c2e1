#include "archive/codec/CodecState.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Percent of total done, in the integer steps the progress protocol defines.
int32_t ProgressPercent(int32_t done, int32_t total) {
    if (total > 100000) return done / (total / 100);
    return total == 0 ? 0 : done * 100 / total;
}

// Copies count bytes from from to to and returns their 32-bit wrapping sum, in one pass: a copy
// and then a sum read every decoded byte twice. With SSE2 one instruction (psadbw) adds up 16
// bytes, a quarter of the work of the widening adds a plain loop compiles to; 64 bytes a step
// in two sums keep the adds off one chain.
uint32_t CopyAndSum(uint8_t* to, const uint8_t* from, int32_t count) {
    uint32_t sum = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Two 64-bit sums each, far from overflowing for an int32_t count.
    __m128i lanes = zero, moreLanes = zero;
    auto piece = [&](int32_t at) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
        return _mm_sad_epu8(block, zero);
    };
    for (; count - i >= 64; i += 64) {
        lanes = _mm_add_epi64(lanes, _mm_add_epi64(piece(i), piece(i + 16)));
        moreLanes = _mm_add_epi64(moreLanes, _mm_add_epi64(piece(i + 32), piece(i + 48)));
    }
    for (; count - i >= 16; i += 16) lanes = _mm_add_epi64(lanes, piece(i));
    lanes = _mm_add_epi64(lanes, moreLanes);
    sum = static_cast<uint32_t>(_mm_cvtsi128_si32(lanes)) +
          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    for (; i < count; ++i) {
        to[i] = from[i];
        sum += from[i];
    }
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
        FOutSum += CopyAndSum(FOutPos, bytes, chunk);
        FOutPos += chunk;
        bytes += chunk;
        count -= chunk;
    }
}
