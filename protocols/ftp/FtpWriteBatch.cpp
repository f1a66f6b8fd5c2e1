#include "protocols/ftp/FtpWriteBatch.h"

#include <utility>

TFtpWriteBatch::TFtpWriteBatch(TStream& target, size_t capacity, size_t readSize)
    : target_(target), bytes_(capacity), readSize_(readSize) {}

void TFtpWriteBatch::Add(size_t count) {
    filled_ += count;
    if (bytes_.size() - filled_ < readSize_) Flush();
}

void TFtpWriteBatch::Flush() {
    // Emptied first: bytes whose write failed are not written a second time by a later flush.
    size_t count = std::exchange(filled_, 0);
    if (count > 0) target_.WriteBuffer(bytes_.data(), static_cast<int64_t>(count));
}

void TFtpWriteBatch::FlushQuietly() {
    try {
        Flush();
    } catch (...) {
    }
}
