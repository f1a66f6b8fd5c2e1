// The adaptive tree: when it rebuilds, and that it stays a valid Huffman tree with the
// sibling property through any sequence of updates and rebuilds.
#include <gtest/gtest.h>

#include <random>

#include "archive/codec/LZHAdaptiveTree.h"

namespace {

using namespace lzh;

// Checks counts ordered by node, sums of children, parent and leaf links both ways, and the
// grandsons kept for the walk.
void ExpectConsistent(const TLZHTree& tree) {
    std::vector<int> seenSymbols(N_CHAR, 0);
    for (int node = 0; node < T; ++node) {
        ASSERT_LE(tree.FFreq[node], tree.FFreq[node + 1]) << "node " << node;
        int son = tree.FSon[node];
        if (son >= T) {
            ASSERT_EQ(tree.FPrnt[son], node);
            ++seenSymbols[son - T];
            continue;
        }
        ASSERT_LT(son + 1, node);
        ASSERT_EQ(tree.FPrnt[son], node);
        ASSERT_EQ(tree.FPrnt[son + 1], node);
        ASSERT_EQ(tree.FFreq[node], tree.FFreq[son] + tree.FFreq[son + 1]) << "node " << node;
        // The walk takes two levels at a time from these.
        ASSERT_EQ(tree.FSonOfChild[2 * node], tree.FSon[son]) << "node " << node;
        ASSERT_EQ(tree.FSonOfChild[2 * node + 1], tree.FSon[son + 1]) << "node " << node;
    }
    EXPECT_EQ(tree.FFreq[T], 0xFFFF);
    EXPECT_EQ(std::count(seenSymbols.begin(), seenSymbols.end(), 1), N_CHAR);
}

TEST(LzhTree, FirstRebuildComesWithThe32455thSymbol) {
    TLZHTree tree;
    EXPECT_EQ(tree.FFreq[R], N_CHAR);
    for (int i = 0; i < 32454; ++i) tree.UpdateTree('e');
    EXPECT_EQ(tree.FFreq[R], MAX_FREQ);
    tree.UpdateTree('e');
    // 'e' counted 32455 + 1 halves to 16228; the other 313 symbols stay at 1; then one more.
    EXPECT_EQ(tree.FFreq[R], 16228 + 313 + 1);
    EXPECT_EQ(tree.FFreq[tree.FPrnt['e' + T]], 16229);
    ExpectConsistent(tree);
}

TEST(LzhTree, StaysConsistentThroughSkewedUpdatesAndRebuilds) {
    TLZHTree tree;
    ExpectConsistent(tree);
    std::mt19937 random(5);
    std::geometric_distribution<int> skewed(0.05);
    for (int round = 0; round < 40; ++round) {
        // Each round favours other symbols, so nodes keep trading places.
        int shift = static_cast<int>(random() % N_CHAR);
        for (int i = 0; i < 5000; ++i) tree.UpdateTree((skewed(random) + shift) % N_CHAR);
        ExpectConsistent(tree);
    }
}

// Levels from the root down to symbol c's leaf.
int Depth(const TLZHTree& tree, int c) {
    int depth = 0;
    for (int node = tree.FPrnt[c + T]; node != R; node = tree.FPrnt[node]) ++depth;
    return depth + 1;
}

TEST(LzhTree, NoCodeGetsDeeperThanTheDecoderAllowsFor) {
    // Fibonacci counts, starting at the weight of all the unused symbols together, stack those
    // symbols as deep as they go, here right up to the count at which the tree is rebuilt.
    TLZHTree tree;
    int count = N_CHAR, previous = 0;
    for (int symbol = 0; tree.FFreq[R] + count < MAX_FREQ; ++symbol) {
        for (int i = 0; i < count; ++i) tree.UpdateTree(symbol);
        int next = count + previous;
        previous = count;
        count = next;
    }
    int deepest = 0;
    for (int c = 0; c < N_CHAR; ++c) deepest = std::max(deepest, Depth(tree, c));
    EXPECT_LE(deepest, kMaxTreeDepth);
    EXPECT_GE(deepest, 19) << "the counts no longer build a deep tree";
    ExpectConsistent(tree);
}

}  // namespace
