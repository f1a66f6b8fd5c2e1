#include "archive/codec/LH5OptimalParse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "archive/codec/HuffmanCodeLengths.h"
#include "archive/codec/LH5BlockCost.h"
#include "archive/codec/LH5Format.h"

namespace {
using namespace lh5;

constexpr int kPieceBytes = 32 * 1024;  // bytes parsed at once
constexpr int kChainLimit = 256;        // candidates tried per position
// A match this long is taken, and the positions it covers are not searched.
constexpr int kNiceLength = 256;
constexpr int kPasses = 4;       // shortest paths per piece, each with the last one's prices
constexpr int kBlockPasses = 3;  // shortest paths per block of pieces
constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();

// One step of a parse: a literal (length 1) or a match.
struct TStep {
    uint16_t length;
    uint16_t distance;  // of a match
};

// The bytes of a piece and every match found at each of its positions.
struct TPiece {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> firstMatch;  // per position, and one past the last: index into matches
    std::vector<TLH5Match> matches;
};

// The distance class of a distance (1..8192): 0 for 1, else the bit width of distance - 1.
int DistanceClass(int distance) {
    return std::bit_width(static_cast<uint32_t>(distance - 1));
}

// Costs per symbol in sixteenths of a bit. A piece is parsed under the information of each
// symbol in the counts of its last parse (finer than the Huffman code's whole bits, so that
// the paths settle better), a block of pieces under the lengths of its own codes, which are
// what its symbols will cost; a symbol not counted costs a bit more than one counted once.
class TPrices {
  public:
    TPrices() : FC(NC, 8 * kScale), FP(NP, 4 * kScale) {}

    void FromCounts(const std::vector<uint32_t>& cCounts, const std::vector<uint32_t>& pCounts) {
        Fill(FC, cCounts, Information(cCounts));
        Fill(FP, pCounts, Information(pCounts));
    }
    void FromCodeLengths(const std::vector<uint32_t>& cCounts,
                         const std::vector<uint32_t>& pCounts) {
        Fill(FC, cCounts, CodeLengths(cCounts));
        Fill(FP, pCounts, CodeLengths(pCounts));
    }
    uint32_t Literal(uint8_t byte) const { return FC[byte]; }
    uint32_t Length(int length) const { return FC[length + kMatchSymbolOffset]; }
    uint32_t Distance(int distance) const {
        int positionClass = DistanceClass(distance);
        return FP[positionClass] + kScale * static_cast<uint32_t>(std::max(positionClass - 1, 0));
    }

  private:
    static constexpr uint32_t kScale = 16;

    static std::vector<double> Information(const std::vector<uint32_t>& counts) {
        double total = std::accumulate(counts.begin(), counts.end(), 0.0);
        std::vector<double> bits(counts.size(), 0);
        for (size_t s = 0; s < counts.size(); ++s)
            if (counts[s] != 0) bits[s] = std::log2(total / counts[s]);
        return bits;
    }
    static std::vector<double> CodeLengths(const std::vector<uint32_t>& counts) {
        std::vector<uint8_t> lengths = MakeLimitedCodeLengths(counts, kMaxCodeLength);
        return std::vector<double>(lengths.begin(), lengths.end());
    }
    static void Fill(std::vector<uint32_t>& prices, const std::vector<uint32_t>& counts,
                     const std::vector<double>& bitsOfCounted) {
        double total = std::accumulate(counts.begin(), counts.end(), 0.0);
        double unseen = std::log2(std::max(total, 1.0)) + 1;
        for (size_t s = 0; s < prices.size(); ++s) {
            double bits = counts[s] != 0 ? bitsOfCounted[s] : unseen;
            prices[s] = static_cast<uint32_t>(std::lround(std::clamp(bits, 1.0, 16.0) * kScale));
        }
    }

    std::vector<uint32_t> FC, FP;
};

// Reads up to kPieceBytes from the finder with the matches of every position; a match of
// kNiceLength or more is kept alone and the positions it covers get none.
void ReadPiece(TLH5MatchFinder& finder, TPiece& piece) {
    piece.bytes.clear();
    piece.firstMatch.clear();
    piece.matches.clear();
    std::vector<TLH5Match> found;
    while (finder.HasInput() && piece.bytes.size() < kPieceBytes) {
        piece.bytes.push_back(finder.CurrentByte());
        piece.firstMatch.push_back(static_cast<uint32_t>(piece.matches.size()));
        finder.FindAllAndRecord(kChainLimit, found);
        if (found.empty() || found.back().length < kNiceLength) {
            piece.matches.insert(piece.matches.end(), found.begin(), found.end());
            finder.Advance(1);
            continue;
        }
        piece.matches.push_back(found.back());
        int room = kPieceBytes - static_cast<int>(piece.bytes.size()) + 1;
        int covered = std::min(found.back().length, room);
        for (int k = 1; k < covered; ++k) {
            piece.bytes.push_back(finder.ByteAhead(k));
            piece.firstMatch.push_back(static_cast<uint32_t>(piece.matches.size()));
        }
        finder.Advance(covered);
    }
    piece.firstMatch.push_back(static_cast<uint32_t>(piece.matches.size()));
}

// The cheapest parse of the piece under prices, as steps in order.
void ShortestPath(const TPiece& piece, const TPrices& prices, std::vector<uint32_t>& cost,
                  std::vector<TStep>& arrival, std::vector<TStep>& steps) {
    const int n = static_cast<int>(piece.bytes.size());
    cost.assign(n + 1, kUnreached);
    arrival.resize(n + 1);
    cost[0] = 0;
    auto reach = [&](int to, uint32_t value, TStep step) {
        if (value < cost[to]) {
            cost[to] = value;
            arrival[to] = step;
        }
    };
    for (int i = 0; i < n; ++i) {
        const uint32_t here = cost[i];
        reach(i + 1, here + prices.Literal(piece.bytes[i]), {1, 0});
        int shortest = THRESHOLD;
        for (uint32_t m = piece.firstMatch[i]; m < piece.firstMatch[i + 1]; ++m) {
            const TLH5Match& match = piece.matches[m];
            int longest = std::min(match.length, n - i);
            uint32_t distancePrice = here + prices.Distance(match.distance);
            auto step = [&](int length) {
                reach(i + length, distancePrice + prices.Length(length),
                      {static_cast<uint16_t>(length), static_cast<uint16_t>(match.distance)});
            };
            for (int length = shortest; length <= longest; ++length) step(length);
            shortest = match.length + 1;
        }
    }
    steps.clear();
    for (int at = n; at > 0; at -= arrival[at].length) steps.push_back(arrival[at]);
    std::reverse(steps.begin(), steps.end());
}

// The first parse: the longest match wherever it is worth it, as a start for the prices.
void GreedyPath(const TPiece& piece, std::vector<TStep>& steps) {
    steps.clear();
    const int n = static_cast<int>(piece.bytes.size());
    for (int i = 0; i < n;) {
        uint32_t last = piece.firstMatch[i + 1];
        int length =
            last > piece.firstMatch[i] ? std::min(piece.matches[last - 1].length, n - i) : 0;
        if (length >= THRESHOLD) {
            steps.push_back({static_cast<uint16_t>(length),
                             static_cast<uint16_t>(piece.matches[last - 1].distance)});
            i += length;
        } else {
            steps.push_back({1, 0});
            ++i;
        }
    }
}

// The symbols of a parse counted by alphabet.
struct TCounts {
    std::vector<uint32_t> c = std::vector<uint32_t>(NC, 0);
    std::vector<uint32_t> p = std::vector<uint32_t>(NP, 0);
    uint64_t extraBits = 0;

    void Add(const TCounts& other) {
        for (int s = 0; s < NC; ++s) c[s] += other.c[s];
        for (int s = 0; s < NP; ++s) p[s] += other.p[s];
        extraBits += other.extraBits;
    }

    // The bits of a block of these symbols, header and all.
    uint64_t BlockBits() const { return LH5BlockBits(c, p) + extraBits; }
};

// The counts of the symbols of steps, a parse of piece.
TCounts CountSymbols(const TPiece& piece, const std::vector<TStep>& steps) {
    TCounts counts;
    int at = 0;
    for (const TStep& step : steps) {
        if (step.length == 1) {
            ++counts.c[piece.bytes[at]];
        } else {
            ++counts.c[step.length + kMatchSymbolOffset];
            int positionClass = DistanceClass(step.distance);
            ++counts.p[positionClass];
            counts.extraBits += static_cast<uint64_t>(std::max(positionClass - 1, 0));
        }
        at += step.length;
    }
    return counts;
}

// Parses piece again under the prices of its last parse, passes times, the first time under
// prices as they are when primed; steps becomes the cheapest parse seen, counts its symbols.
// The prices are the codes' lengths with byLengths, else the symbols' information.
void Refine(const TPiece& piece, TPrices& prices, bool primed, bool byLengths, int passes,
            std::vector<TStep>& steps, TCounts& counts) {
    std::vector<uint32_t> cost;
    std::vector<TStep> arrival, trial;
    uint64_t bestBits = counts.BlockBits();
    TCounts last = counts;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0 || !primed) {
            if (byLengths)
                prices.FromCodeLengths(last.c, last.p);
            else
                prices.FromCounts(last.c, last.p);
        }
        ShortestPath(piece, prices, cost, arrival, trial);
        last = CountSymbols(piece, trial);
        if (last.BlockBits() < bestBits && trial.size() <= kMaxBlockCodes) {
            bestBits = last.BlockBits();
            steps = trial;
            counts = last;
        }
    }
}

// Appends the bytes of piece, with their matches, to block.
void Append(TPiece& block, const TPiece& piece) {
    auto shift = static_cast<uint32_t>(block.matches.size());
    if (!block.firstMatch.empty()) block.firstMatch.pop_back();
    for (uint32_t first : piece.firstMatch) block.firstMatch.push_back(first + shift);
    block.bytes.insert(block.bytes.end(), piece.bytes.begin(), piece.bytes.end());
    block.matches.insert(block.matches.end(), piece.matches.begin(), piece.matches.end());
}

// Pieces held back as one block while the pieces that follow code better in it than alone;
// the block is parsed again as a whole under its own prices before it is sent.
class TPendingBlock {
  public:
    explicit TPendingBlock(TLH5BlockWriter& blocks) : FBlocks(blocks) {}

    void Add(const TPiece& piece, const std::vector<TStep>& steps, const TCounts& counts) {
        TCounts merged = FCounts;
        merged.Add(counts);
        bool fits = FSteps.size() + steps.size() <= kMaxBlockCodes;
        if (FSteps.empty() || !fits ||
            merged.BlockBits() > FCounts.BlockBits() + counts.BlockBits()) {
            Send();
            merged = counts;
        }
        Append(FBlock, piece);
        FSteps.insert(FSteps.end(), steps.begin(), steps.end());
        FCounts = merged;
    }

    // Sends the pieces held as one block.
    void Send() {
        if (FSteps.empty()) return;
        TPrices prices;
        Refine(FBlock, prices, false, true, kBlockPasses, FSteps, FCounts);
        int at = 0;
        for (const TStep& step : FSteps) {
            if (step.length == 1)
                FBlocks.AddLiteral(FBlock.bytes[at]);
            else
                FBlocks.AddMatch(step.length, step.distance);
            at += step.length;
        }
        FBlocks.EndBlock();
        FBlock = TPiece();
        FSteps.clear();
        FCounts = TCounts();
    }

  private:
    TLH5BlockWriter& FBlocks;
    TPiece FBlock;
    std::vector<TStep> FSteps;
    TCounts FCounts;
};
}  // namespace

void ParseOptimally(TLH5MatchFinder& finder, TLH5BlockWriter& blocks) {
    TPiece piece;
    TPrices prices;
    TPendingBlock pending(blocks);
    std::vector<TStep> steps;
    for (bool primed = false; finder.HasInput(); primed = true) {
        ReadPiece(finder, piece);
        // The first path of a piece after the first goes by the prices the last piece ended
        // with, which rest on more symbols than a greedy parse of this piece.
        GreedyPath(piece, steps);
        TCounts counts = CountSymbols(piece, steps);
        Refine(piece, prices, primed, false, kPasses, steps, counts);
        pending.Add(piece, steps, counts);
    }
    pending.Send();
}
