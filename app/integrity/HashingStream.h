#pragma once
// A stream that hashes what is written through it to another stream (the download's local
// file, or another hashing stream), so that the file's hash is known once the last byte is in,
// without reading the file again. Writes that go on at the end of what was hashed, and a cut to
// nothing (a download starting over), keep the hash running; anything else (a write before the
// end, a cut to another length) makes Digest read the file once more.
#include "app/integrity/Hash.h"
#include "platform/Stream.h"

class THashingStream : public TStream {
  public:
    // Writes through to inner, which must outlive this stream, hashing with algorithm.
    explicit THashingStream(TStream& inner, const EVP_MD* algorithm = EVP_sha256());

    int64_t Read(void* buffer, int64_t count) override;
    void WriteBuffer(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    // The hash of all that inner holds now.
    THashValue Digest();

  private:
    THashValue DigestReadAgain();

    TStream& FInner;
    const EVP_MD* FAlgorithm;
    THash FHash;
    int64_t FPosition = 0;
    int64_t FHashed = 0;   // the bytes from the start that FHash covers
    bool FInOrder = true;  // nothing but those bytes has been written since
};
