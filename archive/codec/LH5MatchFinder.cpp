#include "archive/codec/LH5MatchFinder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "archive/codec/LH5Format.h"
#include "archive/codec/MatchBytes.h"

namespace {
using namespace lh5;

constexpr int kHashBits = 15;
constexpr int64_t kHashSize = int64_t{1} << kHashBits;
constexpr int kThreeByteSteps = 256;  // places tried for the nearest three-byte match
// Twice the window, so that the chain link of any offset still inside the window is intact.
constexpr int64_t kChainRing = 2 * DICSIZ;
constexpr int64_t kChunk = 64 * 1024;  // bytes read ahead between slides of the buffer
constexpr int64_t kBufferSize = DICSIZ + kChunk + MAXMATCH;
}  // namespace

TLH5MatchTables::TLH5MatchTables()
    : Buffer(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)),
      Head(std::make_unique_for_overwrite<int64_t[]>(kHashSize)),
      Head3(std::make_unique_for_overwrite<int64_t[]>(kHashSize)),
      Prev(std::make_unique_for_overwrite<uint16_t[]>(kChainRing)),
      Prev3(std::make_unique_for_overwrite<uint16_t[]>(kChainRing)) {
    std::fill(Head.get(), Head.get() + kHashSize, -1);
    std::fill(Head3.get(), Head3.get() + kHashSize, -1);
}

TLH5MatchFinder::TLH5MatchFinder(TStream& source, TLH5MatchTables& tables)
    : FSource(source),
      FTables(tables),
      FBuffer(tables.Buffer.get()),
      FBase(tables.NextBase),
      FHead(tables.Head.get()),
      FHead3(tables.Head3.get()),
      FPrev3(tables.Prev3.get()),
      FPrev(tables.Prev.get()) {
    EnsureLookahead();
}

TLH5MatchFinder::~TLH5MatchFinder() {
    FTables.NextBase = FBase + FEnd + DICSIZ + 1;
}

void TLH5MatchFinder::EnsureLookahead() {
    if (FSourceEnded || FEnd - FPos >= MAXMATCH) return;
    // Keep one window of history before the current position, drop the rest.
    int64_t keepFrom = std::max<int64_t>(0, FPos - DICSIZ);
    std::memmove(FBuffer, FBuffer + keepFrom, FEnd - keepFrom);
    FBase += keepFrom;
    FPos -= keepFrom;
    FEnd -= keepFrom;
    while (FEnd < kBufferSize) {
        int64_t got = FSource.Read(FBuffer + FEnd, kBufferSize - FEnd);
        if (got == 0) {
            FSourceEnded = true;
            break;
        }
        FEnd += got;
    }
}

uint32_t TLH5MatchFinder::HashAt(int64_t i) const {
    uint32_t key;
    std::memcpy(&key, FBuffer + i, sizeof key);
    return (key * 2654435761u) >> (32 - kHashBits);
}

uint32_t TLH5MatchFinder::Hash3At(int64_t i) const {
    uint32_t key = FBuffer[i] | (FBuffer[i + 1] << 8) | (FBuffer[i + 2] << 16);
    return (key * 2654435761u) >> (32 - kHashBits);
}

namespace {
// Enters offset at the head of a chain: its link is the distance back to the old head, cut to
// one more than the window.
void Link(int64_t offset, int64_t& head, uint16_t* ring) {
    int64_t back = head < 0 ? DICSIZ + 1 : std::min<int64_t>(offset - head, DICSIZ + 1);
    ring[static_cast<uint64_t>(offset) & (kChainRing - 1)] = static_cast<uint16_t>(back);
    head = offset;
}
}  // namespace

void TLH5MatchFinder::Record(int64_t pos) {
    if (FEnd - pos < THRESHOLD) return;
    int64_t offset = FBase + pos;
    Link(offset, FHead3[Hash3At(pos)], FPrev3);
    if (FEnd - pos >= 4) Link(offset, FHead[HashAt(pos)], FPrev);
}

namespace {
// The number of equal bytes at a and b, at most limit: eight compared at once.
int MatchLength(const uint8_t* a, const uint8_t* b, int limit) {
    int length = 0;
    while (limit - length >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) return length + std::countr_zero(x ^ y) / 8;
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}
}  // namespace

template <class Found>
void TLH5MatchFinder::SearchAndRecord(int chainLimit, int shorter, Found&& found) {
    const int maxLength = static_cast<int>(std::min<int64_t>(MAXMATCH, FEnd - FPos));
    if (maxLength >= THRESHOLD && maxLength > shorter) {
        const int64_t offset = FBase + FPos;
        const uint8_t* here = FBuffer + FPos;
        int longest = shorter;
        // The nearest match of three bytes or more comes from the chain of three-byte hashes,
        // where it is mostly the first place; longer ones from the chain of places that share
        // four bytes, which in text holds far fewer places that fail at the fourth byte.
        if (longest < 3) {
            int steps = kThreeByteSteps;
            for (int64_t candidate = FHead3[Hash3At(FPos)];
                 candidate >= 0 && offset - candidate <= DICSIZ && steps-- > 0;
                 candidate -= FPrev3[static_cast<uint64_t>(candidate) & (kChainRing - 1)]) {
                int length = MatchLength(FBuffer + (candidate - FBase), here, maxLength);
                if (length < 3) continue;
                longest = length;
                found(TLH5Match{length, static_cast<int>(offset - candidate)});
                break;
            }
        }
        if (longest == maxLength) chainLimit = 0;
        for (int64_t candidate = maxLength >= 4 ? FHead[HashAt(FPos)] : -1;
             candidate >= 0 && offset - candidate <= DICSIZ && chainLimit-- > 0;
             candidate -= FPrev[static_cast<uint64_t>(candidate) & (kChainRing - 1)]) {
            const uint8_t* there = FBuffer + (candidate - FBase);
            // A candidate can only be longer if it also matches up to the byte past the
            // longest so far: the four bytes ending there are checked before the whole.
            if (longest >= 3 ? !SameFourBefore(there, here, longest)
                             : there[longest] != here[longest])
                continue;
            int length = MatchLength(there, here, maxLength);
            if (length > longest) {
                longest = length;
                found(TLH5Match{length, static_cast<int>(offset - candidate)});
                if (length == maxLength) break;
            }
        }
    }
    Record(FPos);
}

TLH5Match TLH5MatchFinder::FindAndRecord(int chainLimit, int shorter) {
    TLH5Match best;
    SearchAndRecord(chainLimit, shorter, [&best](const TLH5Match& match) { best = match; });
    return best;
}

void TLH5MatchFinder::FindAllAndRecord(int chainLimit, std::vector<TLH5Match>& out) {
    out.clear();
    SearchAndRecord(chainLimit, 0, [&out](const TLH5Match& match) { out.push_back(match); });
}

void TLH5MatchFinder::Advance(int count) {
    for (int k = 1; k < count; ++k) {
        ++FPos;
        EnsureLookahead();
        Record(FPos);
    }
    ++FPos;
    EnsureLookahead();
}
