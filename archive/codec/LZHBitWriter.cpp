/*
 * Shifts codes into a 64-bit accumulator and buffers the whole bytes; Finish must come last, or
 * the tail is lost.
 */
#include "archive/codec/LZHBitWriter.h"

#include "archive/codec/CodecState.h"

TLZHBitWriter::TLZHBitWriter(TStream& dest) : FDest(dest) {
    FBuffer.reserve(kCodecBufferSize);
}

void TLZHBitWriter::PutBits(uint64_t code, int count) {
    // At most 7 bits are pending on entry, so 56 more still fit in 64.
    FPending = (FPending << count) | (code & ((uint64_t{1} << count) - 1));
    FPendingBits += count;
    while (FPendingBits >= 8) {
        FPendingBits -= 8;
        FBuffer.push_back(static_cast<uint8_t>(FPending >> FPendingBits));
    }
    // A call adds at most 7 bytes, so the buffer stays within its reserved capacity.
    if (FBuffer.size() >= kCodecBufferSize - 8) FlushBuffer();
}

void TLZHBitWriter::Finish() {
    if (FPendingBits > 0) PutBits(0, 8 - FPendingBits);
    FlushBuffer();
}

void TLZHBitWriter::FlushBuffer() {
    if (FBuffer.empty()) return;
    FDest.WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FWritten += static_cast<int64_t>(FBuffer.size());
    FBuffer.clear();
}
