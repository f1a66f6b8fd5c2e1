#pragma once
// A member that expands without end from almost nothing: an lh5 stream of blocks whose every
// symbol costs no bits, each 7-byte block header bringing 65536 matches of 256 bytes at
// distance 1, 16 MiB of spaces. The stream is valid: only a cancel can stop it early.
#include <cstdint>
#include <vector>

#include "archive/codec/BitWriter.h"
#include "archive/codec/LH5Format.h"
#include "platform/Stream.h"

constexpr int64_t kSpaceRunBlockBytes = int64_t{65536} * lh5::MAXMATCH;

// The stream of that many such blocks.
inline std::vector<uint8_t> SpaceRunBlocks(int blocks) {
    TMemoryStream stream;
    TBitWriter writer(stream);
    for (int i = 0; i < blocks; ++i) {
        writer.Put(16, 0);  // a count of 0: 65536 symbols
        writer.Put(lh5::TBIT, 0);
        writer.Put(lh5::TBIT, 0);  // T code: one symbol
        writer.Put(lh5::CBIT, 0);
        writer.Put(lh5::CBIT, lh5::NC - 1);  // C code: the longest match alone
        writer.Put(lh5::PBIT, 0);
        writer.Put(lh5::PBIT, 0);  // P code: distance 1 alone
    }
    writer.Finish();
    return stream.Bytes();
}
