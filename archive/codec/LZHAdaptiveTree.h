#pragma once
// The adaptive Huffman tree of the lh1 stream: literals and match lengths share it, and coder
// and decoder update it identically after every symbol so that their trees never differ.
#include <array>
#include <cstdint>

#include "LZHConstants.h"

class TLZHTree {
public:
    TLZHTree() { StartHuff(); }

    // Sets up the initial balanced tree in which every symbol has count 1.
    void StartHuff();

    // Counts one more occurrence of symbol c and restores the sibling property, rebuilding the
    // tree with halved counts first when the root's count has reached the limit.
    inline void UpdateTree(int c);

    // The node whose children are walked first when decoding: the root's first child.
    int RootSon() const { return FSon[lzh::R]; }

    // Count of each node, never decreasing from node 0 to the root; a 0xFFFF sentinel follows.
    std::array<uint16_t, lzh::T + 1> FFreq;
    // Parent of each node; entry T + c holds the leaf of symbol c.
    std::array<int16_t, lzh::T + lzh::N_CHAR> FPrnt;
    // First child of an internal node (the second is the next node); symbol + T for a leaf.
    std::array<int16_t, lzh::T> FSon;

private:
    // Rebuilds the tree from the leaves with their counts halved (rounded up).
    void Reconst();
    // Sets FPrnt of both children of every internal node and of every symbol's leaf.
    void LinkParents();
    // Recomputes, for each count present in the tree, the highest node holding it.
    void IndexCountBlocks();
    // Exchanges the subtrees hanging at nodes a and b, which hold equal counts.
    inline void SwapSubtrees(int a, int b);

    // For each count, the highest node holding it. The nodes of one count are contiguous, so
    // this replaces a linear search when an increment has to move a node past its equals.
    // Entries of counts absent from the tree are stale and never read.
    std::array<int16_t, lzh::MAX_FREQ + 1> FLastWithFreq;
};

inline void TLZHTree::SwapSubtrees(int a, int b) {
    int sonA = FSon[a];
    int sonB = FSon[b];
    FPrnt[sonA] = static_cast<int16_t>(b);
    if (sonA < lzh::T) FPrnt[sonA + 1] = static_cast<int16_t>(b);
    FPrnt[sonB] = static_cast<int16_t>(a);
    if (sonB < lzh::T) FPrnt[sonB + 1] = static_cast<int16_t>(a);
    FSon[a] = static_cast<int16_t>(sonB);
    FSon[b] = static_cast<int16_t>(sonA);
}

inline void TLZHTree::UpdateTree(int c) {
    if (FFreq[lzh::R] == lzh::MAX_FREQ) Reconst();
    int node = FPrnt[c + lzh::T];
    do {
        uint16_t count = FFreq[node];
        // Counts never decrease upwards, so an equal neighbour means node is not the last of
        // its block: it trades places with the last one before its count grows past theirs.
        if (FFreq[node + 1] == count) {
            int last = FLastWithFreq[count];
            SwapSubtrees(node, last);
            node = last;
        }
        auto grown = static_cast<uint16_t>(count + 1);
        FFreq[node] = grown;
        FLastWithFreq[count] = static_cast<int16_t>(node - 1);
        if (FFreq[node + 1] != grown) FLastWithFreq[grown] = static_cast<int16_t>(node);
        node = FPrnt[node];
    } while (node != 0);
}
