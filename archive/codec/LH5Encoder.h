#pragma once
// The lh5 encoder as an object that keeps its tables from one member to the next, so that an
// archive of many small files does not pay for setting them up again for each. One encoder
// serves one thread.
#include <cstdint>
#include <memory>

#include "platform/Stream.h"

struct TLH5MatchTables;
class TLH5BlockWriter;

class TLH5Encoder {
  public:
    TLH5Encoder();
    ~TLH5Encoder();
    TLH5Encoder(const TLH5Encoder&) = delete;
    TLH5Encoder& operator=(const TLH5Encoder&) = delete;

    // Codes source from its position to its end and appends the stream to dest; returns the
    // number of bytes written. The stream is the same as a fresh encoder's.
    int64_t Encode(TStream& source, TStream& dest);

    // Whether members coded from now on get the thorough parse: smaller, several times slower.
    void SetBest(bool best) { FBest = best; }

  private:
    bool FBest = false;
    std::unique_ptr<TLH5MatchTables> FTables;
    std::unique_ptr<TLH5BlockWriter> FBlocks;
};
