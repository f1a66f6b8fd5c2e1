#include "archive/codec/LZHAdaptiveTree.h"

#include <algorithm>

using namespace lzh;

void TLZHTree::StartHuff() {
    for (int i = 0; i < N_CHAR; ++i) {
        FFreq[i] = 1;
        FSon[i] = static_cast<int16_t>(i + T);
        FPrnt[i + T] = static_cast<int16_t>(i);
    }
    for (int i = 0, j = N_CHAR; j < T; i += 2, ++j) {
        FFreq[j] = static_cast<uint16_t>(FFreq[i] + FFreq[i + 1]);
        FSon[j] = static_cast<int16_t>(i);
        FPrnt[i] = FPrnt[i + 1] = static_cast<int16_t>(j);
    }
    std::fill(FFreq.begin() + T, FFreq.end(), 0xFFFF);
    FPrnt[R] = 0;
    for (int i = 0; i < T; ++i) LinkGrandsons(i);
    FTopStale = true;
}

void TLZHTree::Reconst() {
    // The leaves in node order, which is count order, with their counts halved.
    std::array<uint16_t, N_CHAR> leafFreq;
    std::array<int16_t, N_CHAR> leafSon;
    int leaves = 0;
    for (int i = 0; i < T; ++i) {
        if (FSon[i] < T) continue;
        leafFreq[leaves] = static_cast<uint16_t>((FFreq[i] + 1) / 2);
        leafSon[leaves] = FSon[i];
        ++leaves;
    }
    // The two lowest nodes not yet joined are joined in turn, each sum going after every node
    // whose count is not above it. The sums come in count order, so the nodes fall in place as
    // a merge of the leaves and the sums made so far, a leaf first where counts are equal:
    // linear, where inserting each sum into the array moved half of it.
    std::array<uint16_t, N_CHAR> sumFreq;  // the joined nodes in the order they are made
    int nextLeaf = 0;
    int nextSum = 0;
    int sums = 0;
    auto placeNext = [&](int node) {
        if (nextLeaf < N_CHAR && (nextSum == sums || leafFreq[nextLeaf] <= sumFreq[nextSum])) {
            FFreq[node] = leafFreq[nextLeaf];
            FSon[node] = leafSon[nextLeaf++];
        } else {
            FFreq[node] = sumFreq[nextSum];
            FSon[node] = static_cast<int16_t>(2 * nextSum++);  // its children went first
        }
    };
    for (int i = 0; i < R; i += 2) {
        placeNext(i);
        placeNext(i + 1);
        sumFreq[sums++] = static_cast<uint16_t>(FFreq[i] + FFreq[i + 1]);
    }
    placeNext(R);
    LinkParents();
    FTopStale = true;
}

void TLZHTree::LinkParents() {
    for (int i = 0; i < T; ++i) {
        int son = FSon[i];
        FPrnt[son] = static_cast<int16_t>(i);
        if (son < T) FPrnt[son + 1] = static_cast<int16_t>(i);
        LinkGrandsons(i);
    }
}

void TLZHTree::MakeTopSteps() {
    FillTopSteps(R, 0, 0);
    FTopStale = false;
}

void TLZHTree::FillTopSteps(int node, int depth, int prefix) {
    int son = FSon[node];
    if (son < T && node >= kFirstTopNode && depth < kTopBits) {
        FillTopSteps(son, depth + 1, 2 * prefix);
        FillTopSteps(son + 1, depth + 1, 2 * prefix + 1);
        return;
    }
    int spare = kTopBits - depth;
    std::fill_n(FTopSteps.begin() + (prefix << spare), 1 << spare,
                TTopStep{static_cast<int16_t>(node), static_cast<int16_t>(depth)});
}

int TLZHTree::DeepestLeaf() const {
    // Children come before their parents, so one pass down from the root sets every depth.
    std::array<uint8_t, T> depth;
    depth[R] = 0;
    int deepest = R;
    for (int node = R; node >= 0; --node) {
        int son = FSon[node];
        if (son < T) {
            depth[son] = depth[son + 1] = static_cast<uint8_t>(depth[node] + 1);
        } else if (deepest == R || depth[node] > depth[deepest]) {
            deepest = node;
        }
    }
    return deepest;
}
