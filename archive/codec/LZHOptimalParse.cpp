#include "archive/codec/LZHOptimalParse.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "archive/codec/LZHPositionCode.h"

namespace {
using namespace lzh;

// Bytes parsed under one set of prices: the adaptive code moves as it codes, so its lengths
// stand for it only a little way ahead.
constexpr int kPieceBytes = 16 * 1024;
constexpr int kChainLimit = 256;  // candidates tried per position
constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();

// One step of a parse: a literal (length 1) or a match.
struct TStep {
    uint8_t length;
    uint16_t distance;  // of a match
};

// The bytes of a piece and every match found at each of its positions.
struct TPiece {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> firstMatch;  // per position, and one past the last: index into matches
    std::vector<TLZHMatch> matches;
};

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
        piece.matches.insert(piece.matches.end(), found.begin(), found.end());
        finder.Advance(1);
    }
    piece.firstMatch.push_back(static_cast<uint32_t>(piece.matches.size()));
}

// Bits of a match position: the code of its upper bits and the plain lower ones.
int PositionBits(int distance) {
    return PositionCodeLength((distance - 1) >> kPositionLowBits) + kPositionLowBits;
}

using TPrices = std::array<uint32_t, N_CHAR>;

// The cheapest parse of piece when each symbol c costs price[c] and positions their bits.
void ShortestPath(const TPiece& piece, const TPrices& price, std::vector<TStep>& steps) {
    const int n = static_cast<int>(piece.bytes.size());
    std::vector<uint32_t> cost(n + 1, kUnreached);
    std::vector<TStep> arrival(n + 1);
    cost[0] = 0;
    auto reach = [&](int to, uint32_t value, TStep step) {
        if (value < cost[to]) {
            cost[to] = value;
            arrival[to] = step;
        }
    };
    for (int i = 0; i < n; ++i) {
        reach(i + 1, cost[i] + price[piece.bytes[i]], {1, 0});
        int shortest = kMinMatch;
        for (uint32_t m = piece.firstMatch[i]; m < piece.firstMatch[i + 1]; ++m) {
            const TLZHMatch& match = piece.matches[m];
            int longest = std::min(match.length, n - i);
            uint32_t distanceCost = cost[i] + static_cast<uint32_t>(PositionBits(match.distance));
            for (int length = shortest; length <= longest; ++length)
                reach(i + length, distanceCost + price[length + kLengthBias],
                      {static_cast<uint8_t>(length), static_cast<uint16_t>(match.distance)});
            shortest = match.length + 1;
        }
    }
    steps.clear();
    for (int at = n; at > 0; at -= arrival[at].length) steps.push_back(arrival[at]);
    std::reverse(steps.begin(), steps.end());
}

// The bits of each symbol in the code as tree stands.
TPrices PricesOf(const TLZHTree& tree) {
    TPrices price;
    for (int c = 0; c < N_CHAR; ++c) price[c] = static_cast<uint32_t>(tree.CodeLength(c));
    return price;
}
}  // namespace

void ParseLZHOptimally(TLZHMatchFinder& finder, TLZHSymbolWriter& output) {
    TPiece piece;
    std::vector<TStep> steps;
    while (!finder.AtEnd()) {
        ReadPiece(finder, piece);
        ShortestPath(piece, PricesOf(output.Tree()), steps);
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
