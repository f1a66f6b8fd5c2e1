#include "archive/codec/LH5MatchFinder.h"

#include <algorithm>
#include <cstring>

#include "archive/codec/LH5Format.h"

namespace {
using namespace lh5;

constexpr int kHashBits = 15;
constexpr int64_t kHashSize = int64_t{1} << kHashBits;
// Twice the window, so that the chain link of any offset still inside the window is intact.
constexpr int64_t kChainRing = 2 * DICSIZ;
constexpr int64_t kChunk = 64 * 1024;  // bytes read ahead between slides of the buffer
constexpr int64_t kBufferSize = DICSIZ + kChunk + MAXMATCH;
}  // namespace

TLH5MatchTables::TLH5MatchTables()
    : Buffer(std::make_unique_for_overwrite<uint8_t[]>(kBufferSize)),
      Head(std::make_unique_for_overwrite<int64_t[]>(kHashSize)),
      Prev(std::make_unique_for_overwrite<int64_t[]>(kChainRing)) {
    std::fill(Head.get(), Head.get() + kHashSize, -1);
}

TLH5MatchFinder::TLH5MatchFinder(TStream& source, TLH5MatchTables& tables)
    : source_(source),
      tables_(tables),
      buffer_(tables.Buffer.get()),
      base_(tables.NextBase),
      head_(tables.Head.get()),
      prev_(tables.Prev.get()) {
    EnsureLookahead();
}

TLH5MatchFinder::~TLH5MatchFinder() {
    tables_.NextBase = base_ + end_ + DICSIZ + 1;
}

void TLH5MatchFinder::EnsureLookahead() {
    if (sourceEnded_ || end_ - pos_ >= MAXMATCH) return;
    // Keep one window of history before the current position, drop the rest.
    int64_t keepFrom = std::max<int64_t>(0, pos_ - DICSIZ);
    std::memmove(buffer_, buffer_ + keepFrom, end_ - keepFrom);
    base_ += keepFrom;
    pos_ -= keepFrom;
    end_ -= keepFrom;
    while (end_ < kBufferSize) {
        int64_t got = source_.Read(buffer_ + end_, kBufferSize - end_);
        if (got == 0) {
            sourceEnded_ = true;
            break;
        }
        end_ += got;
    }
}

uint32_t TLH5MatchFinder::HashAt(int64_t i) const {
    uint32_t key = buffer_[i] | (buffer_[i + 1] << 8) | (buffer_[i + 2] << 16);
    return (key * 2654435761u) >> (32 - kHashBits);
}

void TLH5MatchFinder::Record(int64_t pos) {
    if (end_ - pos < THRESHOLD) return;
    uint32_t hash = HashAt(pos);
    int64_t offset = base_ + pos;
    prev_[offset % kChainRing] = head_[hash];
    head_[hash] = offset;
}

TLH5Match TLH5MatchFinder::FindAndRecord(int chainLimit) {
    TLH5Match best;
    const int64_t maxLength = std::min<int64_t>(MAXMATCH, end_ - pos_);
    if (maxLength >= THRESHOLD) {
        const int64_t offset = base_ + pos_;
        const uint8_t* here = buffer_ + pos_;
        for (int64_t candidate = head_[HashAt(pos_)];
             candidate >= 0 && offset - candidate <= DICSIZ && chainLimit-- > 0;
             candidate = prev_[candidate % kChainRing]) {
            const uint8_t* there = buffer_ + (candidate - base_);
            if (there[best.length] != here[best.length]) continue;
            int length = 0;
            while (length < maxLength && there[length] == here[length]) ++length;
            if (length > best.length) {
                best = {length, static_cast<int>(offset - candidate)};
                if (length == maxLength) break;
            }
        }
    }
    Record(pos_);
    return best;
}

void TLH5MatchFinder::Advance(int count) {
    for (int k = 1; k < count; ++k) {
        ++pos_;
        EnsureLookahead();
        Record(pos_);
    }
    ++pos_;
    EnsureLookahead();
}
