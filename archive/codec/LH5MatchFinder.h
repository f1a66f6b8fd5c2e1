#pragma once
// Finds earlier occurrences of the upcoming bytes within the lh5 window (hash chains over
// three-byte and four-byte prefixes), reading the source stream piece by piece.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Stream.h"

struct TLH5Match {
    int length = 0;    // bytes; below the shortest match length means none
    int distance = 0;  // bytes back from the current position (1..8192)
};

// The finder's buffer and hash chains, kept from one member to the next: setting them up costs
// more than coding a small member. Offsets count on across members with a window's gap between
// them, so that the entries of earlier members are always too far back to be taken and nothing
// needs clearing.
struct TLH5MatchTables {
    TLH5MatchTables();

    std::unique_ptr<uint8_t[]> Buffer;
    std::unique_ptr<int64_t[]> Head;   // newest offset per hash of four bytes, -1 when none
    std::unique_ptr<int64_t[]> Head3;  // newest offset per hash of three bytes, -1 when none
    // How far back the previous offset with the same hash lies, per offset (a ring); past the
    // window the distance is cut to one more than the window. Two bytes an entry keep the ring
    // in the first-level cache, where the chain walk waits for each load.
    std::unique_ptr<uint16_t[]> Prev;
    std::unique_ptr<uint16_t[]> Prev3;  // the same for the hash of three bytes
    int64_t NextBase = 0;               // the offset the next member starts at
};

class TLH5MatchFinder {
  public:
    // source and tables must outlive the finder; reading starts at source's position.
    TLH5MatchFinder(TStream& source, TLH5MatchTables& tables);
    // Leaves the tables ready for the next member.
    ~TLH5MatchFinder();
    TLH5MatchFinder(const TLH5MatchFinder&) = delete;
    TLH5MatchFinder& operator=(const TLH5MatchFinder&) = delete;

    // True while bytes remain at the current position.
    bool HasInput() const { return FPos < FEnd; }
    // The byte at the current position.
    uint8_t CurrentByte() const { return FBuffer[FPos]; }
    // The byte ahead bytes after it, within the longest match found there.
    uint8_t ByteAhead(int ahead) const { return FBuffer[FPos + ahead]; }
    // The longest earlier match for the current position longer than shorter (none when there
    // is none), following at most chainLimit candidates; the position is then entered in the
    // hash chains.
    TLH5Match FindAndRecord(int chainLimit, int shorter = 0);
    // Every earlier match for the current position that is longer than those nearer to it,
    // nearest first, following at most chainLimit candidates, in place of what out held; the
    // position is then entered in the hash chains.
    void FindAllAndRecord(int chainLimit, std::vector<TLH5Match>& out);
    // Moves count bytes on, entering the positions passed over (not the new current one).
    void Advance(int count);

  private:
    // Calls found(match) for each match of the current position longer than shorter and than
    // those before it on its hash chain, at most chainLimit candidates, then enters the
    // position.
    template <class Found>
    void SearchAndRecord(int chainLimit, int shorter, Found&& found);
    // Enters position pos in the hash chains (when three bytes are there to hash).
    void Record(int64_t pos);
    // Keeps a full match length of bytes ahead of the current position while the source lasts.
    void EnsureLookahead();
    // Hash of the four bytes at buffer index i.
    uint32_t HashAt(int64_t i) const;
    // Hash of the three bytes at buffer index i.
    uint32_t Hash3At(int64_t i) const;

    TStream& FSource;
    TLH5MatchTables& FTables;
    uint8_t* FBuffer;
    int64_t FBase;     // offset of FBuffer[0]; the member starts at FTables.NextBase
    int64_t FPos = 0;  // current buffer index
    int64_t FEnd = 0;  // bytes valid in FBuffer
    bool FSourceEnded = false;
    int64_t* FHead;
    int64_t* FHead3;
    uint16_t* FPrev3;
    uint16_t* FPrev;
};
