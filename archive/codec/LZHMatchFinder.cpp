/*
 * Searches hash chains for earlier copies of the bytes at FPos, using logical positions that keep
 * counting up while Refill slides the buffer beneath them. The constructor loads source bytes and
 * indexes the initial spaces. From then on Advance indexes each position it leaves and refills
 * when the lookahead runs short.
 */
#include "archive/codec/LZHMatchFinder.h"

#include <algorithm>
#include <cstring>

using namespace lzh;

namespace {
constexpr int kLookaheadBuffer = 64 * 1024;  // bytes read from the source per refill, at most
constexpr int kMaxDistance = N - 1;          // bytes back; the whole window minus the write slot
constexpr int kHashBits = 15;
constexpr int kMaxChainSteps = 128;  // candidates tried per position: ratio against speed
}  // namespace

TLZHMatchFinder::TLZHMatchFinder(TStream& source)
    : FSource(source), FBuf(N + kLookaheadBuffer), FHead(1 << kHashBits, -1), FPrev(N, -1) {
    // Logical positions 0 .. kFirstWritePos - 1 are the decoder's initial spaces.
    std::fill(FBuf.begin(), FBuf.begin() + kFirstWritePos, kWindowFill);
    FEnd = FPos = kFirstWritePos;
    // Comes before the inserts because the spaces at 4034 and 4035 need source bytes to complete
    // their three.
    Refill();
    for (int64_t pos = 0; pos < kFirstWritePos; ++pos) Insert(pos);
}

uint32_t TLZHMatchFinder::Hash(const uint8_t* p) {
    uint32_t key = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    // The product wraps at 32 bits and its top 15 index FHead; Search's byte comparison sorts out
    // colliding keys.
    return (key * 2654435761u) >> (32 - kHashBits);
}

void TLZHMatchFinder::Insert(int64_t pos) {
    if (pos + kMinMatch > FEnd) return;
    int64_t& head = FHead[Hash(&FBuf[pos - FBufStart])];
    // Slots are reused every 4096 positions: 4100 overwrites the link of 4.
    FPrev[pos & (N - 1)] = head;
    head = pos;
}

void TLZHMatchFinder::Refill() {
    int64_t keepFrom = std::max(FBufStart, FPos - N);
    int64_t kept = FEnd - keepFrom;
    std::memmove(FBuf.data(), &FBuf[keepFrom - FBufStart], static_cast<size_t>(kept));
    FBufStart = keepFrom;
    auto filled = static_cast<int64_t>(kept);
    auto capacity = static_cast<int64_t>(FBuf.size());
    while (filled < capacity && !FSourceDone) {
        int64_t got = FSource.Read(&FBuf[filled], capacity - filled);
        if (got == 0) FSourceDone = true;
        filled += got;
    }
    FEnd = FBufStart + filled;
}

void TLZHMatchFinder::Advance(int count) {
    for (int i = 0; i < count; ++i) {
        Insert(FPos);
        ++FPos;
        // Refilling below 60 bytes lets a match reach full length until the source ends.
        if (FEnd - FPos < F && !FSourceDone) Refill();
    }
}

template <class Found>
void TLZHMatchFinder::Search(int chainLimit, Found&& found) const {
    int maxLength = static_cast<int>(std::min<int64_t>(F, FEnd - FPos));
    if (maxLength < kMinMatch) return;
    const uint8_t* ahead = &FBuf[FPos - FBufStart];
    int64_t candidate = FHead[Hash(ahead)];
    int longest = 0;
    for (int step = 0; step < chainLimit && candidate >= 0; ++step) {
        // Older candidates must not be followed: their FPrev slot may be reused and their bytes
        // gone from the buffer.
        if (FPos - candidate > kMaxDistance) break;
        const uint8_t* earlier = &FBuf[candidate - FBufStart];
        // A candidate that differs at this index cannot be longer than the best so far.
        if (earlier[longest] == ahead[longest]) {
            int length = 0;
            while (length < maxLength && earlier[length] == ahead[length]) ++length;
            if (length > longest) {
                longest = length;
                found(TLZHMatch{length, static_cast<int>(FPos - candidate)});
                if (length == maxLength) break;
            }
        }
        candidate = FPrev[candidate & (N - 1)];
    }
}

TLZHMatch TLZHMatchFinder::FindMatch() const {
    TLZHMatch best;
    // Search reports strictly increasing lengths, so the last one kept is the longest.
    Search(kMaxChainSteps, [&best](const TLZHMatch& match) { best = match; });
    return best.length >= kMinMatch ? best : TLZHMatch{};
}

void TLZHMatchFinder::FindAll(int chainLimit, std::vector<TLZHMatch>& out) const {
    out.clear();
    Search(chainLimit, [&out](const TLZHMatch& match) {
        // Hash collisions can yield matches of one or two bytes, which are dropped here.
        if (match.length >= kMinMatch) out.push_back(match);
    });
}
