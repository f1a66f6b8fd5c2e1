// The lh5 encoder: greedy-with-lookahead (lazy) LZ77 parsing over the 8 KiB window, sent in
// blocks of static Huffman codes.
#include <memory>

#include "archive/codec/BitWriter.h"
#include "archive/codec/CodecMethods.h"
#include "archive/codec/LH5BlockWriter.h"
#include "archive/codec/LH5Encoder.h"
#include "archive/codec/LH5Format.h"
#include "archive/codec/LH5MatchFinder.h"
#include "archive/codec/LH5OptimalParse.h"

namespace {
using namespace lh5;

constexpr int kMaxChain = 256;         // candidates tried per position
constexpr int kGoodLength = 64;        // after a match this long, search a quarter as hard
constexpr int kMaxLazyLength = 128;    // a match this long is taken without looking further
constexpr int kTooFarForThree = 4096;  // a 3-byte match further back costs more than literals
// After this many literals in a row the input looks random, where a 3-byte match is chance and
// saves next to nothing, but would cut the run a flat block takes whole.
constexpr uint32_t kRandomLiteralRun = 128;

// Whether match is worth coding instead of literals, literalRun literals after the last match.
bool Worthwhile(const TLH5Match& match, uint32_t literalRun) {
    if (match.length < THRESHOLD) return false;
    if (match.length > THRESHOLD) return true;
    return match.distance <= kTooFarForThree && literalRun < kRandomLiteralRun;
}

// Parses the finder's input into literals and matches: a match found at one position is held
// back while the next position offers a longer one.
void ParseInto(TLH5MatchFinder& finder, TLH5BlockWriter& blocks) {
    bool pending = false;
    uint8_t pendingByte = 0;
    TLH5Match pendingMatch;
    while (finder.HasInput()) {
        int chain = pending && pendingMatch.length >= kGoodLength ? kMaxChain / 4 : kMaxChain;
        // Beside a pending match only a longer one counts: shorter ones are not measured.
        TLH5Match match = finder.FindAndRecord(chain, pending ? pendingMatch.length : 0);
        if (!Worthwhile(match, blocks.LiteralRun())) match.length = 0;
        if (pending && pendingMatch.length != 0 && match.length <= pendingMatch.length) {
            blocks.AddMatch(pendingMatch.length, pendingMatch.distance);
            finder.Advance(pendingMatch.length - 1);  // it began one byte back
            pending = false;
            continue;
        }
        if (pending) blocks.AddLiteral(pendingByte);
        pending = false;
        if (match.length >= kMaxLazyLength) {
            blocks.AddMatch(match.length, match.distance);
            finder.Advance(match.length);
            continue;
        }
        pending = true;
        pendingByte = finder.CurrentByte();
        pendingMatch = match;
        finder.Advance(1);
    }
    if (!pending) return;
    if (pendingMatch.length != 0)
        blocks.AddMatch(pendingMatch.length, pendingMatch.distance);
    else
        blocks.AddLiteral(pendingByte);
}
}  // namespace

TLH5Encoder::TLH5Encoder()
    : FTables(std::make_unique<TLH5MatchTables>()), FBlocks(std::make_unique<TLH5BlockWriter>()) {}

TLH5Encoder::~TLH5Encoder() = default;

int64_t TLH5Encoder::Encode(TStream& source, TStream& dest) {
    TLH5MatchFinder finder(source, *FTables);
    auto bits = std::make_unique<TBitWriter>(dest);
    FBlocks->Start(*bits);
    if (FBest)
        ParseOptimally(finder, *FBlocks);
    else
        ParseInto(finder, *FBlocks);
    FBlocks->Finish();
    return bits->Finish();
}

int64_t LH5Encode(TStream& source, TStream& dest) {
    return TLH5Encoder().Encode(source, dest);
}
