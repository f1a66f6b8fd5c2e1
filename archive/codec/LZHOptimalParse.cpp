#include "archive/codec/LZHOptimalParse.h"

#include <array>
#include <cstdint>
#include <vector>

#include "archive/codec/LZHPositionCode.h"
#include "archive/codec/ShortestParse.h"

namespace {
using namespace lzh;

// Bytes parsed under one set of prices: the adaptive code moves as it codes, so its lengths
// stand for it only a little way ahead.
constexpr int kPieceBytes = 16 * 1024;
constexpr int kChainLimit = 256;  // candidates tried per position

using TStep = TParseStep;
using TPiece = TParsePiece;

// Reads up to kPieceBytes from the finder with the matches of every position.
void ReadPiece(TLZHMatchFinder& finder, TPiece& piece) {
    piece.bytes.clear();
    piece.firstMatch.clear();
    piece.matches.clear();
    std::vector<TLZHMatch> found;
    while (!finder.AtEnd() && piece.bytes.size() < kPieceBytes) {
        piece.bytes.push_back(finder.Current());
        piece.firstMatch.push_back(static_cast<uint32_t>(piece.matches.size()));
        finder.FindAll(kChainLimit, found);
        piece.AddMatches(found);
        finder.Advance(1);
    }
    piece.firstMatch.push_back(static_cast<uint32_t>(piece.matches.size()));
}

// Bits of each symbol in the adaptive code as it stands, and of each match position.
class TPrices {
  public:
    explicit TPrices(const TLZHTree& tree) {
        for (int c = 0; c < N_CHAR; ++c) FBits[c] = static_cast<uint32_t>(tree.CodeLength(c));
    }
    uint32_t Literal(uint8_t byte) const { return FBits[byte]; }
    uint32_t Length(int length) const { return FBits[length + kLengthBias]; }
    // The code of the upper bits and the plain lower ones.
    static uint32_t Distance(int distance) {
        return PositionCodeLength((distance - 1) >> kPositionLowBits) + kPositionLowBits;
    }

  private:
    std::array<uint32_t, N_CHAR> FBits;
};
}  // namespace

void ParseLZHOptimally(TLZHMatchFinder& finder, TLZHSymbolWriter& output) {
    TPiece piece;
    std::vector<uint32_t> cost;
    std::vector<TStep> arrival, steps;
    while (!finder.AtEnd()) {
        ReadPiece(finder, piece);
        ShortestPath(piece, TPrices(output.Tree()), kMinMatch, cost, arrival, steps);
        int at = 0;
        for (const TStep& step : steps) {
            if (step.length == 1)
                output.PutLiteral(piece.bytes[at]);
            else
                output.PutMatch(step.length, step.distance);
            at += step.length;
        }
    }
}
