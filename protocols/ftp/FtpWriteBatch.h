#pragma once
// Received bytes on their way to a stream, gathered so that many socket reads cost one write.
#include <cstddef>
#include <vector>

#include "platform/Stream.h"

class TFtpWriteBatch {
  public:
    // Gathers up to capacity bytes for target, which must outlive the batch; every read into
    // Space may bring up to readSize bytes.
    TFtpWriteBatch(TStream& target, size_t capacity, size_t readSize);
    TFtpWriteBatch(const TFtpWriteBatch&) = delete;
    TFtpWriteBatch& operator=(const TFtpWriteBatch&) = delete;

    // Where the next read goes; there is room for readSize bytes.
    char* Space() { return FBytes.data() + FFilled; }
    // Takes count bytes just read into Space, writing the batch out once another read might
    // not fit.
    void Add(size_t count);
    // Writes out everything gathered so far.
    void Flush();
    // Flush for a retrieval that is failing already: that failure is the one to report, so a
    // failing write is not raised.
    void FlushQuietly();

  private:
    TStream& FTarget;
    std::vector<char> FBytes;
    size_t FReadSize;
    size_t FFilled = 0;
};
