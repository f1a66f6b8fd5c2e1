#include "protocols/ftp/FtpWriteBatch.h"

#include <utility>

TFtpWriteBatch::TFtpWriteBatch(TStream& target, size_t capacity, size_t readSize)
    : FTarget(target), FBytes(capacity), FReadSize(readSize) {}

void TFtpWriteBatch::Add(size_t count) {
    FFilled += count;
    if (FBytes.size() - FFilled < FReadSize) Flush();
}

void TFtpWriteBatch::Flush() {
    // Emptied first: bytes whose write failed are not written a second time by a later flush.
    size_t count = std::exchange(FFilled, 0);
    if (count > 0) FTarget.WriteBuffer(FBytes.data(), static_cast<int64_t>(count));
}

void TFtpWriteBatch::FlushQuietly() {
    try {
        Flush();
    } catch (...) {
    }
}
