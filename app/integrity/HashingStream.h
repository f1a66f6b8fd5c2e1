#pragma once
// A stream that hashes what is written through it to another stream (the download's local
// file), so that the file's SHA-256 digest is known once the last byte is in, without reading
// the file again. Writes that go on at the end of what was hashed, and a cut to nothing (a
// download starting over), keep the digest running; anything else (a write before the end, a
// cut to another length) makes Digest read the file once more.
#include "app/integrity/Sha256.h"
#include "platform/Stream.h"

class THashingStream : public TStream {
  public:
    // Writes through to inner, which must outlive this stream.
    explicit THashingStream(TStream& inner);

    int64_t Read(void* buffer, int64_t count) override;
    void WriteBuffer(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    // The digest of all that inner holds now.
    TSha256Digest Digest();

  private:
    TSha256Digest DigestReadAgain();

    TStream& FInner;
    TSha256 FHash;
    int64_t FPosition = 0;
    int64_t FHashed = 0;   // the bytes from the start that FHash covers
    bool FInOrder = true;  // nothing but those bytes has been written since
};
