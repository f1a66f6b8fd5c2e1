/*
 * Gathers small writes in a 256 KiB buffer and passes them to the stream beneath in order. Each
 * other operation flushes first, while the destructor only hands the buffer back to its thread. A
 * second stream alive on the same thread finds no spare and allocates its own.
 */
#include "archive/WriteBehindStream.h"

#include <cstring>
#include <utility>

namespace {
constexpr int64_t kWriteBehindSize = 256 * 1024;

// The buffer the thread's last stream gave back, for its next one.
thread_local std::unique_ptr<uint8_t[]> spareBuffer;
}  // namespace

TWriteBehindStream::TWriteBehindStream(TStream& dest) : FDest(dest) {
    FBuffer =
        spareBuffer
            ? std::move(spareBuffer)
            : std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kWriteBehindSize));
}

TWriteBehindStream::~TWriteBehindStream() {
    spareBuffer = std::move(FBuffer);
}

void TWriteBehindStream::Flush() {
    if (FHeld == 0) return;
    const int64_t held = FHeld;
    // Cleared before the write, so that a flush after a failed one does not send the same bytes
    // twice.
    FHeld = 0;
    FDest.WriteBuffer(FBuffer.get(), held);
}

void TWriteBehindStream::WriteBuffer(const void* buffer, int64_t count) {
    // With 200 KiB held, a write of 100 KiB sends the 200 first and then holds the 100.
    if (FHeld + count > kWriteBehindSize) {
        Flush();
        if (count >= kWriteBehindSize) return FDest.WriteBuffer(buffer, count);
    }
    std::memcpy(FBuffer.get() + FHeld, buffer, static_cast<size_t>(count));
    FHeld += count;
}

int64_t TWriteBehindStream::Read(void* buffer, int64_t count) {
    Flush();
    return FDest.Read(buffer, count);
}

int64_t TWriteBehindStream::Seek(int64_t offset, TSeekOrigin origin) {
    Flush();
    return FDest.Seek(offset, origin);
}

void TWriteBehindStream::SetSize(int64_t newSize) {
    Flush();
    FDest.SetSize(newSize);
}
