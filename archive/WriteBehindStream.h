#pragma once
// A member's file written in large pieces. The codec hands its output on in 8 KiB blocks, and the
// kernel's cost per byte falls with the size of each write: 48 MB written from one thread took
// 11.9 ms in 64 KiB pieces and 9.5 ms in 256 KiB pieces here, while 1 MiB pieces, too large for
// the processor's cache, took 10.5 ms again. The buffer belongs to the thread and serves its
// next member: small members allocate nothing.
#include <cstdint>
#include <memory>

#include "platform/Stream.h"

class TWriteBehindStream : public TStream {
  public:
    explicit TWriteBehindStream(TStream& dest);
    // Drops what is still held: a member that did not end is of no use. Flush to keep it.
    ~TWriteBehindStream() override;
    TWriteBehindStream(const TWriteBehindStream&) = delete;
    TWriteBehindStream& operator=(const TWriteBehindStream&) = delete;

    // Writes what is held to the stream beneath; raises its error.
    void Flush();

    void WriteBuffer(const void* buffer, int64_t count) override;
    // Reads, seeks and size changes see every byte written: what is held goes first.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

  private:
    TStream& FDest;
    std::unique_ptr<uint8_t[]> FBuffer;  // taken from the thread's spare, given back at the end
    int64_t FHeld = 0;
};
