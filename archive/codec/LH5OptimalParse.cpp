#include "archive/codec/LH5OptimalParse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/codec/HuffmanCodeLengths.h"
#include "archive/codec/LH5BlockCost.h"
#include "archive/codec/LH5FlatRuns.h"
#include "archive/codec/LH5Format.h"
#include "archive/codec/ShortestParse.h"

namespace {
using namespace lh5;

constexpr int kPieceBytes = 32 * 1024;  // bytes parsed at once
// Bytes held in one block at most: their matches take several times their size, and long
// matches would otherwise let 65535 symbols span 16 MiB.
constexpr size_t kMaxBlockBytes = 1024 * 1024;
constexpr int kChainLimit = 256;  // candidates tried per position
// A match this long is taken, and the positions it covers are not searched.
constexpr int kNiceLength = 256;
constexpr int kPasses = 4;           // shortest paths per piece, each with the last one's prices
constexpr int kBlockPasses = 2;      // shortest paths per block of pieces
constexpr int kHalfPasses = 2;       // shortest paths per half of a split block
constexpr int kShortestBlock = 256;  // symbols at least in a block split off another
constexpr int kSplitDepth = 10;      // times a block may be split in two, and its halves again
// Where this many positions in a row have no match longer than kChanceLength, the input looks
// random: a match there is chance, saves next to nothing and would cut the run of literals a
// flat block takes whole, so it is left out.
constexpr int kRandomRun = 1024;
constexpr int kChanceLength = THRESHOLD;
// Blocks are cut by their estimated bits at one of this many steps at most, spread evenly.
constexpr int kMostCutCandidates = 64;

using TStep = TParseStep;
using TPiece = TParsePiece;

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

// Drops the chance matches of random stretches, counting the positions without a longer match
// from one piece to the next.
class TChanceMatchFilter {
  public:
    void Filter(std::vector<TLH5Match>& found) {
        bool onlyShort = found.empty() || found.back().length <= kChanceLength;
        if (onlyShort && FRun >= kRandomRun) found.clear();
        FRun = onlyShort ? FRun + 1 : 0;
    }

  private:
    int FRun = 0;
};

// Reads up to kPieceBytes from the finder with the matches of every position but chance ones;
// a match of kNiceLength or more is kept alone and the positions it covers get none.
void ReadPiece(TLH5MatchFinder& finder, TChanceMatchFilter& chance, TPiece& piece) {
    piece.bytes.clear();
    piece.firstMatch.clear();
    piece.matches.clear();
    std::vector<TLH5Match> found;
    while (finder.HasInput() && piece.bytes.size() < kPieceBytes) {
        piece.bytes.push_back(finder.CurrentByte());
        piece.firstMatch.push_back(static_cast<uint32_t>(piece.matches.size()));
        finder.FindAllAndRecord(kChainLimit, found);
        chance.Filter(found);
        if (found.empty() || found.back().length < kNiceLength) {
            piece.AddMatches(found);
            finder.Advance(1);
            continue;
        }
        found.erase(found.begin(), found.end() - 1);
        piece.AddMatches(found);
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

// The first parse: the longest match wherever it is worth it, as a start for the prices.
void GreedyPath(const TPiece& piece, std::vector<TStep>& steps) {
    steps.clear();
    const int n = static_cast<int>(piece.bytes.size());
    for (int i = 0; i < n;) {
        uint32_t last = piece.firstMatch[i + 1];
        int length =
            last > piece.firstMatch[i] ? std::min<int>(piece.matches[last - 1].length, n - i) : 0;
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
    void Subtract(const TCounts& other) {
        for (int s = 0; s < NC; ++s) c[s] -= other.c[s];
        for (int s = 0; s < NP; ++s) p[s] -= other.p[s];
        extraBits -= other.extraBits;
    }

    // The bits of a block of these symbols, header and all.
    uint64_t BlockBits() const { return LH5BlockBits(c, p) + extraBits; }
};

// Counts step, which begins with byte.
void CountStep(const TStep& step, uint8_t byte, TCounts& counts) {
    if (step.length == 1) {
        ++counts.c[byte];
        return;
    }
    ++counts.c[step.length + kMatchSymbolOffset];
    int positionClass = DistanceClass(step.distance);
    ++counts.p[positionClass];
    counts.extraBits += static_cast<uint64_t>(std::max(positionClass - 1, 0));
}

// The counts of the symbols of steps, a parse of piece.
TCounts CountSymbols(const TPiece& piece, const std::vector<TStep>& steps) {
    TCounts counts;
    int at = 0;
    for (const TStep& step : steps) {
        CountStep(step, piece.bytes[at], counts);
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
        ShortestPath(piece, prices, THRESHOLD, cost, arrival, trial);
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

// The bytes first..last - 1 of block with their matches.
TPiece Slice(const TPiece& block, int first, int last) {
    TPiece part;
    part.bytes.assign(block.bytes.begin() + first, block.bytes.begin() + last);
    uint32_t base = block.firstMatch[first];
    for (int i = first; i <= last; ++i) part.firstMatch.push_back(block.firstMatch[i] - base);
    part.matches.assign(block.matches.begin() + base,
                        block.matches.begin() + block.firstMatch[last]);
    return part;
}

// x log2 x for the counts a block can hold, the sums of which measure its symbols' bits.
const std::vector<double>& CountInformation() {
    static const std::vector<double> table = [] {
        std::vector<double> values(kMaxBlockCodes + 1, 0);
        for (int x = 1; x <= kMaxBlockCodes; ++x) values[x] = x * std::log2(x);
        return values;
    }();
    return table;
}

// The symbols of one side of a split, weighed as it moves: the information of the C and P
// symbols under their counts, and a few bits in the header for each symbol used.
class TSplitSide {
  public:
    explicit TSplitSide(const TCounts& counts) : FCounts(counts) {
        const auto& f = CountInformation();
        for (uint32_t count : FCounts.c) Note(count, FCSum, FCUsed, f);
        for (uint32_t count : FCounts.p) Note(count, FPSum, FPUsed, f);
        for (uint32_t count : FCounts.c) FCTotal += count;
        for (uint32_t count : FCounts.p) FPTotal += count;
    }

    void Change(const TStep& step, uint8_t byte, int by) {
        Move(FCounts.c, step.length == 1 ? byte : step.length + kMatchSymbolOffset, by, FCSum,
             FCUsed, FCTotal);
        if (step.length != 1)
            Move(FCounts.p, DistanceClass(step.distance), by, FPSum, FPUsed, FPTotal);
    }

    // An estimate: the exact bits need the side's codes built, too slow at every step.
    double Bits() const {
        constexpr double kHeaderBits = 40, kCLengthBits = 3, kPLengthBits = 3;
        const auto& f = CountInformation();
        return f[FCTotal] - FCSum + f[FPTotal] - FPSum + kHeaderBits + kCLengthBits * FCUsed +
               kPLengthBits * FPUsed;
    }

  private:
    static void Note(uint32_t count, double& sum, int& used, const std::vector<double>& f) {
        sum += f[count];
        used += count != 0;
    }
    static void Move(std::vector<uint32_t>& counts, int symbol, int by, double& sum, int& used,
                     uint32_t& total) {
        const auto& f = CountInformation();
        uint32_t& count = counts[symbol];
        sum -= f[count];
        used -= count != 0;
        count += by;
        total += by;
        sum += f[count];
        used += count != 0;
    }

    TCounts FCounts;
    double FCSum = 0, FPSum = 0;
    int FCUsed = 0, FPUsed = 0;
    uint32_t FCTotal = 0, FPTotal = 0;
};

// Where steps, a parse of block counted in counts, are best split in two blocks, as the byte
// and the step the second begins with; 0 when one block codes smaller.
std::pair<int, int> BestSplit(const TPiece& block, const std::vector<TStep>& steps,
                              const TCounts& counts) {
    TSplitSide left{TCounts()}, right{counts};
    double bestBits = right.Bits();
    std::pair<int, int> best{0, 0};
    int at = 0;
    for (int k = 0; k < static_cast<int>(steps.size()); ++k) {
        if (k >= kShortestBlock && static_cast<int>(steps.size()) - k >= kShortestBlock) {
            double bits = left.Bits() + right.Bits();
            if (bits < bestBits) {
                bestBits = bits;
                best = {at, k};
            }
        }
        left.Change(steps[k], block.bytes[at], 1);
        right.Change(steps[k], block.bytes[at], -1);
        at += steps[k].length;
    }
    if (best.first == 0) return best;
    TCounts first = CountSymbols(Slice(block, 0, best.first),
                                 std::vector<TStep>(steps.begin(), steps.begin() + best.second));
    TCounts second = counts;
    second.Subtract(first);
    return first.BlockBits() + second.BlockBits() < counts.BlockBits() ? best
                                                                       : std::pair<int, int>{};
}

// A stretch of a parse: its steps first..last - 1, which cover its bytes first..last - 1.
struct TStepRange {
    int firstStep, lastStep;
    int firstByte, lastByte;
    bool flat = false;  // a run of literals worth a flat block
};

// The stretch range of block, parsed as steps, with its own bytes, matches and steps.
std::pair<TPiece, std::vector<TStep>> SliceSteps(const TPiece& block,
                                                 const std::vector<TStep>& steps,
                                                 const TStepRange& range) {
    return {Slice(block, range.firstByte, range.lastByte),
            std::vector<TStep>(steps.begin() + range.firstStep, steps.begin() + range.lastStep)};
}

// The stretches between the steps cuts (the first 0) and the end of steps, a parse of block.
std::vector<TStepRange> RangesAt(const std::vector<TStep>& steps, const std::vector<int>& cuts) {
    std::vector<TStepRange> ranges;
    int at = 0;
    for (size_t c = 0, k = 0; c < cuts.size(); ++c) {
        int first = at;
        int last = c + 1 < cuts.size() ? cuts[c + 1] : static_cast<int>(steps.size());
        for (; static_cast<int>(k) < last; ++k) at += steps[k].length;
        ranges.push_back({cuts[c], last, first, at});
    }
    return ranges;
}

// steps, a parse of block, as the runs of literals a flat block would take and the stretches
// between them.
std::vector<TStepRange> AroundFlatRuns(const TPiece& block, const std::vector<TStep>& steps) {
    std::vector<TStepRange> ranges;
    std::vector<uint16_t> literals;
    const int n = static_cast<int>(steps.size());
    TStepRange rest{0, 0, 0, 0};
    for (int k = 0, at = 0; k < n;) {
        int runStep = k, runByte = at;
        for (; k < n && steps[k].length == 1; ++k) ++at;
        if (k == runStep) at += steps[k++].length;
        if (k - runStep < static_cast<int>(kMinFlatRun)) continue;
        literals.assign(block.bytes.begin() + runByte, block.bytes.begin() + at);
        if (!IsFlatRun(literals, 0, literals.size())) continue;
        if (runStep > rest.firstStep)
            ranges.push_back({rest.firstStep, runStep, rest.firstByte, runByte});
        ranges.push_back({runStep, k, runByte, at, true});
        rest = {k, k, at, at};
    }
    if (rest.firstStep < n || ranges.empty())
        ranges.push_back({rest.firstStep, n, rest.firstByte, static_cast<int>(block.bytes.size())});
    return ranges;
}

// The symbols of steps, a parse of block, counted before each spacing-th step and before the
// end, each step's index in points.
std::vector<TCounts> CountsBefore(const TPiece& block, const std::vector<TStep>& steps, int spacing,
                                  std::vector<int>& points) {
    std::vector<TCounts> before;
    TCounts counts;
    const int n = static_cast<int>(steps.size());
    for (int k = 0, at = 0;; at += steps[k++].length) {
        if (k % spacing == 0 || k == n) {
            points.push_back(k);
            before.push_back(counts);
        }
        if (k == n) return before;
        CountStep(steps[k], block.bytes[at], counts);
    }
}

// The steps at which steps, a parse of block, are best cut into blocks, the first 0: the cuts
// among evenly spread steps whose blocks together take the fewest estimated bits.
std::vector<int> BestCuts(const TPiece& block, const std::vector<TStep>& steps) {
    const int n = static_cast<int>(steps.size());
    const int spacing = std::max(kShortestBlock, (n + kMostCutCandidates - 1) / kMostCutCandidates);
    std::vector<int> points;
    std::vector<TCounts> before = CountsBefore(block, steps, spacing, points);
    const int m = static_cast<int>(points.size());
    std::vector<double> best(m, std::numeric_limits<double>::max());
    std::vector<int> from(m, 0);
    best[0] = 0;
    for (int j = 1; j < m; ++j) {
        for (int i = 0; i < j; ++i) {
            TCounts part = before[j];
            part.Subtract(before[i]);
            double bits = best[i] + TSplitSide(part).Bits();
            if (bits < best[j]) {
                best[j] = bits;
                from[j] = i;
            }
        }
    }
    std::vector<int> cuts;
    for (int j = m - 1; j > 0; j = from[j]) cuts.push_back(points[from[j]]);
    std::reverse(cuts.begin(), cuts.end());
    return cuts;
}

// Moves each cut of ranges, stretches of steps, a parse of block, to where it best splits the
// two stretches beside it, or drops it where they code smaller as one.
void MoveCuts(const TPiece& block, const std::vector<TStep>& steps,
              std::vector<TStepRange>& ranges) {
    for (size_t c = 1; c < ranges.size();) {
        TStepRange& left = ranges[c - 1];
        TStepRange& right = ranges[c];
        TStepRange both{left.firstStep, right.lastStep, left.firstByte, right.lastByte};
        auto [part, partSteps] = SliceSteps(block, steps, both);
        auto [byte, step] = BestSplit(part, partSteps, CountSymbols(part, partSteps));
        if (byte == 0) {
            left = both;
            ranges.erase(ranges.begin() + static_cast<ptrdiff_t>(c));
            continue;
        }
        left.lastStep = right.firstStep = both.firstStep + step;
        left.lastByte = right.firstByte = both.firstByte + byte;
        ++c;
    }
}

// Pieces held back as one block while the pieces that follow code better in it than alone;
// the block is parsed again as a whole under its own prices before it is sent.
class TPendingBlock {
  public:
    explicit TPendingBlock(TLH5BlockWriter& blocks) : FBlocks(blocks) {}

    void Add(const TPiece& piece, const std::vector<TStep>& steps, const TCounts& counts) {
        TCounts merged = FCounts;
        merged.Add(counts);
        bool fits = FSteps.size() + steps.size() <= kMaxBlockCodes &&
                    FBlock.bytes.size() + piece.bytes.size() <= kMaxBlockBytes;
        if (FSteps.empty() || !fits ||
            merged.BlockBits() > FCounts.BlockBits() + counts.BlockBits()) {
            Send();
            merged = counts;
        }
        Append(FBlock, piece);
        FSteps.insert(FSteps.end(), steps.begin(), steps.end());
        FCounts = merged;
    }

    // Sends the pieces held as one block, or as more where that codes smaller: the runs of
    // literals that go in flat blocks sent as they are, each stretch between them parsed again
    // alone and cut into blocks.
    void Send() {
        if (FSteps.empty()) return;
        TPrices prices;
        Refine(FBlock, prices, false, true, kBlockPasses, FSteps, FCounts);
        std::vector<TStepRange> ranges = AroundFlatRuns(FBlock, FSteps);
        if (ranges.size() == 1 && !ranges.front().flat)
            SendCut(FBlock, FSteps, FCounts);
        else
            for (const TStepRange& range : ranges) SendRange(range);
        FBlock = TPiece();
        FSteps.clear();
        FCounts = TCounts();
    }

  private:
    // Sends range of the held block: a flat run as it is, else parsed again alone and cut.
    void SendRange(const TStepRange& range) {
        auto [part, partSteps] = SliceSteps(FBlock, FSteps, range);
        if (range.flat) {
            Emit(part, partSteps);
            return;
        }
        TCounts partCounts = CountSymbols(part, partSteps);
        TPrices prices;
        Refine(part, prices, false, true, kHalfPasses, partSteps, partCounts);
        SendCut(part, partSteps, partCounts);
    }

    // Sends steps, a parse of block counted in counts, as the blocks its best cuts make, each
    // parsed again alone and split further where that codes smaller.
    void SendCut(const TPiece& block, std::vector<TStep>& steps, TCounts& counts) {
        std::vector<TStepRange> ranges = RangesAt(steps, BestCuts(block, steps));
        if (ranges.size() > 1) MoveCuts(block, steps, ranges);
        std::vector<std::pair<TPiece, std::vector<TStep>>> parts;
        std::vector<TCounts> partCounts;
        uint64_t bits = 0;
        for (const TStepRange& range : ranges) {
            parts.push_back(SliceSteps(block, steps, range));
            partCounts.push_back(CountSymbols(parts.back().first, parts.back().second));
            bits += partCounts.back().BlockBits();
        }
        if (parts.size() == 1 || bits >= counts.BlockBits()) {
            SendSplit(block, steps, counts, kSplitDepth);
            return;
        }
        for (size_t c = 0; c < parts.size(); ++c) {
            auto& [part, partSteps] = parts[c];
            TPrices prices;
            Refine(part, prices, false, true, kHalfPasses, partSteps, partCounts[c]);
            SendSplit(part, partSteps, partCounts[c], kSplitDepth);
        }
    }

    // Sends steps, a parse of block, as one block or, where two code smaller, as the two
    // halves parsed again each under its own prices, split further up to depth times.
    void SendSplit(const TPiece& block, std::vector<TStep>& steps, TCounts& counts, int depth) {
        auto [byte, step] = depth > 0 ? BestSplit(block, steps, counts) : std::pair<int, int>{};
        if (byte == 0) {
            Emit(block, steps);
            return;
        }
        const int n = static_cast<int>(block.bytes.size());
        for (auto [first, last, firstStep, lastStep] :
             {std::tuple{0, byte, 0, step},
              std::tuple{byte, n, step, static_cast<int>(steps.size())}}) {
            TPiece part = Slice(block, first, last);
            std::vector<TStep> partSteps(steps.begin() + firstStep, steps.begin() + lastStep);
            TCounts partCounts = CountSymbols(part, partSteps);
            TPrices prices;
            Refine(part, prices, false, true, kHalfPasses, partSteps, partCounts);
            SendSplit(part, partSteps, partCounts, depth - 1);
        }
    }

    // Sends steps, a parse of block, as one block.
    void Emit(const TPiece& block, const std::vector<TStep>& steps) {
        int at = 0;
        for (const TStep& step : steps) {
            if (step.length == 1)
                FBlocks.AddLiteral(block.bytes[at]);
            else
                FBlocks.AddMatch(step.length, step.distance);
            at += step.length;
        }
        FBlocks.EndBlock();
    }

    TLH5BlockWriter& FBlocks;
    TPiece FBlock;
    std::vector<TStep> FSteps;
    TCounts FCounts;
};
}  // namespace

void ParseOptimally(TLH5MatchFinder& finder, TLH5BlockWriter& blocks) {
    TPiece piece;
    TChanceMatchFilter chance;
    TPrices prices;
    TPendingBlock pending(blocks);
    std::vector<TStep> steps;
    for (bool primed = false; finder.HasInput(); primed = true) {
        ReadPiece(finder, chance, piece);
        // The first path of a piece after the first goes by the prices the last piece ended
        // with, which rest on more symbols than a greedy parse of this piece.
        GreedyPath(piece, steps);
        TCounts counts = CountSymbols(piece, steps);
        Refine(piece, prices, primed, false, kPasses, steps, counts);
        pending.Add(piece, steps, counts);
    }
    pending.Send();
}
