#pragma once
// Finds earlier occurrences of the bytes ahead for the lh1 encoder: it streams the source
// through a buffer holding the 4 KiB history and the lookahead, with hash chains over 3-byte
// prefixes. The history starts as the decoder's window does, with spaces.
#include <cstdint>
#include <vector>

#include "archive/codec/LZHConstants.h"
#include "platform/Stream.h"

struct TLZHMatch {
    int length = 0;    // 0 when nothing of at least kMinMatch bytes was found
    int distance = 0;  // how far back the match starts, 1..N - 1
};

class TLZHMatchFinder {
  public:
    // source must remain live while the finder is in use; it is read from its position on.
    explicit TLZHMatchFinder(TStream& source);
    TLZHMatchFinder(const TLZHMatchFinder&) = delete;
    TLZHMatchFinder& operator=(const TLZHMatchFinder&) = delete;

    // True once every byte of the source has been passed.
    bool AtEnd() const { return FPos == FEnd; }

    // The byte at the current position.
    uint8_t Current() const { return FBuf[FPos - FBufStart]; }

    // The longest earlier match for the bytes at the current position (the first found wins).
    TLZHMatch FindMatch() const;

    // Every earlier match for the bytes at the current position that is longer than those
    // nearer to it, nearest first, following at most chainLimit candidates, in place of what
    // out held.
    void FindAll(int chainLimit, std::vector<TLZHMatch>& out) const;

    // Moves count bytes on, entering each position passed into the hash chains.
    void Advance(int count);

  private:
    // Calls found(match) for each match longer than those nearer to it (the shorter ones
    // of fewer than kMinMatch bytes too), at most chainLimit candidates.
    template <class Found>
    void Search(int chainLimit, Found&& found) const;
    // Moves the kept history to the front of the buffer and reads more of the source.
    void Refill();
    // Enters logical position pos into its hash chain, if three bytes from it are loaded.
    void Insert(int64_t pos);
    // Hash chain of the three bytes at p.
    static uint32_t Hash(const uint8_t* p);

    TStream& FSource;
    bool FSourceDone = false;
    std::vector<uint8_t> FBuf;   // logical bytes FBufStart .. FEnd - 1
    int64_t FBufStart = 0;       // logical position of FBuf[0]
    int64_t FEnd = 0;            // logical position after the last loaded byte
    int64_t FPos = 0;            // logical position of the next byte to code
    std::vector<int64_t> FHead;  // newest position of each hash, or -1
    std::vector<int64_t> FPrev;  // previous position of the same hash, by position modulo N
};
