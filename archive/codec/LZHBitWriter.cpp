#include "LZHBitWriter.h"

#include "CodecState.h"

TLZHBitWriter::TLZHBitWriter(TStream& dest) : FDest(dest) {
    FBuffer.reserve(kCodecBufferSize);
}

void TLZHBitWriter::PutBits(uint64_t code, int count) {
    FPending = (FPending << count) | (code & ((uint64_t{1} << count) - 1));
    FPendingBits += count;
    while (FPendingBits >= 8) {
        FPendingBits -= 8;
        FBuffer.push_back(static_cast<uint8_t>(FPending >> FPendingBits));
    }
    if (FBuffer.size() >= kCodecBufferSize - 8) FlushBuffer();
}

void TLZHBitWriter::Finish(uint64_t padding, int paddingLength) {
    if (FPendingBits > 0) {
        int spare = 8 - FPendingBits;
        PutBits(padding >> (paddingLength - spare), spare);
    }
    FlushBuffer();
}

void TLZHBitWriter::FlushBuffer() {
    if (FBuffer.empty()) return;
    FDest.WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
    FWritten += static_cast<int64_t>(FBuffer.size());
    FBuffer.clear();
}
