#include "app/integrity/HashingStream.h"

#include <vector>

namespace {
// Bytes read per step when the digest has to read the file again.
constexpr int64_t kReadAgainChunk = 64 * 1024;
}  // namespace

THashingStream::THashingStream(TStream& inner, const EVP_MD* algorithm)
    : FInner(inner),
      FAlgorithm(algorithm),
      FHash(algorithm),
      FPosition(inner.Position()),
      FInOrder(inner.Size() == 0) {}

int64_t THashingStream::Read(void* buffer, int64_t count) {
    const int64_t got = FInner.Read(buffer, count);
    FPosition += got;
    return got;
}

void THashingStream::WriteBuffer(const void* buffer, int64_t count) {
    const bool continues = FInOrder && FPosition == FHashed;
    // A write that fails half way leaves bytes the digest does not cover.
    FInOrder = false;
    FInner.WriteBuffer(buffer, count);
    FPosition += count;
    if (!continues) return;
    FHash.Update(buffer, static_cast<size_t>(count));
    FHashed += count;
    FInOrder = true;
}

int64_t THashingStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = FInner.Seek(offset, origin);
    return FPosition;
}

void THashingStream::SetSize(int64_t newSize) {
    FInner.SetSize(newSize);
    if (newSize == 0) {
        FHash.Reset();
        FHashed = 0;
        FInOrder = true;
    } else if (newSize < FHashed) {
        FInOrder = false;
    }
}

THashValue THashingStream::Digest() {
    if (FInOrder && FInner.Size() == FHashed) return FHash.Value();
    return DigestReadAgain();
}

// The hash of inner's content read from its start; the position stays where it was.
THashValue THashingStream::DigestReadAgain() {
    THash hash(FAlgorithm);
    std::vector<uint8_t> buffer(kReadAgainChunk);
    FInner.SetPosition(0);
    while (const int64_t got = FInner.Read(buffer.data(), kReadAgainChunk))
        hash.Update(buffer.data(), static_cast<size_t>(got));
    FInner.SetPosition(FPosition);
    return hash.Value();
}
