#pragma once
// The adaptive Huffman tree of the lh1 stream: literals and match lengths share it, and coder
// and decoder update it identically after every symbol so that their trees never differ.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/codec/LZHConstants.h"

namespace lzh {
constexpr int kRunProbe = 8;  // counts compared at once when looking for a run's end
// Levels of the tree at most: a leaf d levels below the root needs a root count of at least
// the (d + 2)th Fibonacci number, and the root's count never passes MAX_FREQ = 0x8000.
constexpr int kMaxTreeDepth = 21;
// The entry of FPrnt a swap writes to for the second child of a leaf, which has none.
constexpr int kNoSecondChild = T + N_CHAR;
// The walk's first steps come from a table of the next kTopBits bits, as far as they lead
// through the nodes from kFirstTopNode up. Those nodes hold the highest counts and trade places
// for at most one symbol in 200; only then is the table made again.
constexpr int kTopBits = 4;
constexpr int kFirstTopNode = T - 40;
}  // namespace lzh

class TLZHTree {
  public:
    TLZHTree() { StartHuff(); }

    // Sets up the initial balanced tree in which every symbol has count 1.
    void StartHuff();

    // Counts one more occurrence of symbol c and restores the sibling property, rebuilding the
    // tree with halved counts first when the root's count has reached the limit.
    void UpdateTree(int c) { UpdateLeaf(FPrnt[c + lzh::T], 0); }

    // The same for the symbol whose leaf is the given node, where a walk ended after depth
    // bits. The climb is counted by depth so that its end need not wait for the chain of
    // parents; a swap may take it nearer to the root or farther, and any depth gives the same
    // tree, the walk's the soonest.
    inline void UpdateLeaf(int leaf, int depth);

    // Bits of the code of symbol c as the tree stands.
    int CodeLength(int c) const {
        int length = 0;
        for (int node = FPrnt[c + lzh::T]; node != lzh::R; node = FPrnt[node]) ++length;
        return length;
    }

    // A leaf at the greatest depth: its code is 9 bits or longer, as 314 leaves need.
    int DeepestLeaf() const;

    // Walks from the root to a leaf along bits (the next in bit 63) and returns the leaf;
    // depth receives the number of bits taken.
    inline intptr_t WalkToLeaf(uint64_t bits, int& depth);

    // Count of each node, never decreasing from node 0 to the root; 0xFFFF sentinels follow
    // so that the run search may read kRunProbe counts past any node.
    std::array<uint16_t, lzh::T + lzh::kRunProbe> FFreq;
    // Parent of each node; entry T + c holds the leaf of symbol c; one spare entry follows.
    std::array<int16_t, lzh::T + lzh::N_CHAR + 1> FPrnt;
    // First child of an internal node (the second is the next node); symbol + T for a leaf.
    std::array<int16_t, lzh::T> FSon;
    // FSon of the two children of each internal node n, at 2n and 2n + 1.
    std::array<int16_t, 2 * lzh::T> FSonOfChild;

  private:
    // Where the walk stands after the bits of one entry of the top table.
    struct TTopStep {
        int16_t node;
        int16_t bits;
    };
    std::array<TTopStep, 1 << lzh::kTopBits> FTopSteps;
    bool FTopStale = true;  // a node from kFirstTopNode up has new sons since the table was made

    // Makes FTopSteps again.
    void MakeTopSteps();
    // Fills the entries of the bits that lead to node after depth bits of value prefix.
    void FillTopSteps(int node, int depth, int prefix);
    // Rebuilds the tree from the leaves with their counts halved (rounded up).
    void Reconst();
    // Sets FPrnt of both children of every internal node and of every symbol's leaf, and
    // FSonOfChild of every internal node.
    void LinkParents();
    // The highest node holding the same count as node, which lies below it.
    inline int LastWithSameCount(int node) const;
    // Exchanges the subtrees hanging at nodes a and b, which hold equal counts.
    inline void SwapSubtrees(int a, int b);
    // Trades the subtree at node for the one at the last node of its run of equal counts and
    // returns that node. Out of line: most steps of a climb swap nothing, and the climb's
    // code is repeated for every level.
    [[gnu::noinline]] int SwapToRunEnd(int node) {
        int last = LastWithSameCount(node);
        SwapSubtrees(node, last);
        return last;
    }
    // One step of the climb: counts node, once it has traded places with the last of its run
    // if need be, and moves node to its parent; at the root it does nothing and returns false.
    inline bool ClimbOne(intptr_t& node);
    // Sets FSonOfChild of node from its children when it is an internal node.
    inline void LinkGrandsons(int node);
};

inline void TLZHTree::SwapSubtrees(int a, int b) {
    // Without a branch on whether a node is a leaf: which one is, is no better than a guess.
    int sonA = FSon[a];
    int sonB = FSon[b];
    FPrnt[sonA] = static_cast<int16_t>(b);
    FPrnt[sonA < lzh::T ? sonA + 1 : lzh::kNoSecondChild] = static_cast<int16_t>(b);
    FPrnt[sonB] = static_cast<int16_t>(a);
    FPrnt[sonB < lzh::T ? sonB + 1 : lzh::kNoSecondChild] = static_cast<int16_t>(a);
    FSon[a] = static_cast<int16_t>(sonB);
    FSon[b] = static_cast<int16_t>(sonA);
    FTopStale |= b >= lzh::kFirstTopNode;  // b is the higher of the two
    // The grandsons move with the subtrees, and each parent has a new grandson below a (or b):
    // a first child is always even, so a & 1 is a's place among its parent's two.
    uint32_t grandsonsA;
    uint32_t grandsonsB;
    std::memcpy(&grandsonsA, &FSonOfChild[2 * a], sizeof grandsonsA);
    std::memcpy(&grandsonsB, &FSonOfChild[2 * b], sizeof grandsonsB);
    std::memcpy(&FSonOfChild[2 * a], &grandsonsB, sizeof grandsonsB);
    std::memcpy(&FSonOfChild[2 * b], &grandsonsA, sizeof grandsonsA);
    FSonOfChild[2 * FPrnt[a] + (a & 1)] = static_cast<int16_t>(sonB);
    FSonOfChild[2 * FPrnt[b] + (b & 1)] = static_cast<int16_t>(sonA);
}

inline void TLZHTree::LinkGrandsons(int node) {
    // A leaf gets the sons of nodes 0 and 1, which nothing reads: no branch, as above.
    int son = FSon[node];
    int inner = son < lzh::T ? son : 0;
    FSonOfChild[2 * node] = FSon[inner];
    FSonOfChild[2 * node + 1] = FSon[inner + 1];
}

inline intptr_t TLZHTree::WalkToLeaf(uint64_t bits, int& depth) {
    // Two levels per step: the son of the child the next bit picks is loaded at once, so
    // that a step waits for one load where a bit per level waited for two; the walk is a
    // chain of dependent loads, which the top table shortens. Pointer-wide numbers spare
    // sign extensions on that chain.
    if (FTopStale) [[unlikely]]
        MakeTopSteps();
    TTopStep top = FTopSteps[bits >> (64 - lzh::kTopBits)];
    intptr_t node = top.node;
    int taken = top.bits;
    bits <<= taken;
    // The next step's entry of FSonOfChild, 2 * (grandson + b) + b', is 2 * grandson plus two
    // bits known beforehand: one lea after the load, where the node and then its entry took two.
    intptr_t entry = 2 * node + static_cast<intptr_t>(bits >> 63);
    for (intptr_t son = FSon[node]; son < lzh::T;) {
        auto bit = static_cast<intptr_t>(bits >> 63);
        intptr_t grandson = FSonOfChild[entry];
        if (grandson >= lzh::T) {
            node = son + bit;
            ++taken;
            break;
        }
        node = grandson + static_cast<intptr_t>((bits >> 62) & 1);
        entry = 2 * grandson + static_cast<intptr_t>((bits >> 61) & 3);
        son = FSon[node];
        bits <<= 2;
        taken += 2;
    }
    depth = taken;
    return node;
}

inline int TLZHTree::LastWithSameCount(int node) const {
    // Runs of equal counts are mostly shorter than kRunProbe: the next kRunProbe counts are
    // compared at once in one vector, and only a longer run takes another round. (Two vectors
    // a round were slower on every corpus, and a table of run ends by count no faster, whether
    // of every count, whose 64 KiB miss the cache, or only of those below 1024.)
    uint16_t count = FFreq[node];
#if defined(__SSE2__)
    // A byte mask of the comparison takes the fewest steps to the first count that differs:
    // two bits per count.
    static_assert(lzh::kRunProbe * sizeof(uint16_t) == sizeof(__m128i));
    __m128i counts = _mm_set1_epi16(static_cast<int16_t>(count));
    for (int first = node + 1;; first += lzh::kRunProbe) {
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&FFreq[first]));
        unsigned differ = ~_mm_movemask_epi8(_mm_cmpeq_epi16(next, counts)) & 0xFFFFu;
        if (differ != 0) return first - 1 + std::countr_zero(differ) / 2;
    }
#else
    static_assert(std::endian::native == std::endian::little,
                  "the run search reads the lowest flag first");
    using TCounts = uint16_t __attribute__((vector_size(2 * lzh::kRunProbe)));
    using TFlags = int8_t __attribute__((vector_size(lzh::kRunProbe)));
    for (int first = node + 1;; first += lzh::kRunProbe) {
        TCounts next;
        std::memcpy(&next, &FFreq[first], sizeof next);
        auto flags = __builtin_convertvector(next != count, TFlags);
        uint64_t differ;
        std::memcpy(&differ, &flags, sizeof differ);
        if (differ != 0) return first - 1 + std::countr_zero(differ) / 8;
    }
#endif
}

inline bool TLZHTree::ClimbOne(intptr_t& node) {
    if (node == lzh::R) [[unlikely]]
        return false;
    // A node that is not the last of its run of equal counts trades places with the last one,
    // so that the counts still never decrease upwards once it has grown.
    if (FFreq[node + 1] == FFreq[node]) node = SwapToRunEnd(static_cast<int>(node));
    ++FFreq[node];
    node = FPrnt[node];
    return true;
}

inline void TLZHTree::UpdateLeaf(int leaf, int depth) {
    // A pointer-wide node number spares a sign extension on the climb's chain of loads.
    intptr_t node = leaf;
    if (FFreq[lzh::R] == lzh::MAX_FREQ) {
        int symbolEntry = FSon[leaf];
        Reconst();
        node = FPrnt[symbolEntry];
    }
    // The climb mostly takes as many steps as the walk took bits: counted so, its end does not
    // wait for the chain of parents. The steps are unrolled and entered at the walk's depth:
    // one jump, which the processor guesses from the walk's own branches, where a counted
    // loop's end was mispredicted, and each level has a swap test of its own to learn. A root
    // met sooner ends the climb, one farther off is reached by the loop after it (as is the
    // root of a climb from a depth without a case, which no walk takes).
    static_assert(lzh::kMaxTreeDepth == 21, "one case per depth");
    // clang-format off
    switch (depth) {
        case 21: if (!ClimbOne(node)) break; [[fallthrough]];
        case 20: if (!ClimbOne(node)) break; [[fallthrough]];
        case 19: if (!ClimbOne(node)) break; [[fallthrough]];
        case 18: if (!ClimbOne(node)) break; [[fallthrough]];
        case 17: if (!ClimbOne(node)) break; [[fallthrough]];
        case 16: if (!ClimbOne(node)) break; [[fallthrough]];
        case 15: if (!ClimbOne(node)) break; [[fallthrough]];
        case 14: if (!ClimbOne(node)) break; [[fallthrough]];
        case 13: if (!ClimbOne(node)) break; [[fallthrough]];
        case 12: if (!ClimbOne(node)) break; [[fallthrough]];
        case 11: if (!ClimbOne(node)) break; [[fallthrough]];
        case 10: if (!ClimbOne(node)) break; [[fallthrough]];
        case 9: if (!ClimbOne(node)) break; [[fallthrough]];
        case 8: if (!ClimbOne(node)) break; [[fallthrough]];
        case 7: if (!ClimbOne(node)) break; [[fallthrough]];
        case 6: if (!ClimbOne(node)) break; [[fallthrough]];
        case 5: if (!ClimbOne(node)) break; [[fallthrough]];
        case 4: if (!ClimbOne(node)) break; [[fallthrough]];
        case 3: if (!ClimbOne(node)) break; [[fallthrough]];
        case 2: if (!ClimbOne(node)) break; [[fallthrough]];
        case 1: ClimbOne(node); break;
        default: break;
    }
    // clang-format on
    while (ClimbOne(node)) {
    }
    ++FFreq[lzh::R];
}
