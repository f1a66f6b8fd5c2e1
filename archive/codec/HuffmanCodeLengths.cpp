#include "archive/codec/HuffmanCodeLengths.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace {
// Depth of every used symbol in an unlimited Huffman tree of the used symbols.
std::vector<int> HuffmanDepths(const std::vector<uint32_t>& frequencies) {
    const int alphabet = static_cast<int>(frequencies.size());
    using Item = std::pair<uint64_t, int>;  // weight, node
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    std::vector<int> parent(2 * alphabet, -1);
    for (int symbol = 0; symbol < alphabet; ++symbol)
        if (frequencies[symbol] != 0) queue.emplace(frequencies[symbol], symbol);
    int nextNode = alphabet;
    while (queue.size() > 1) {
        auto [weightA, nodeA] = queue.top();
        queue.pop();
        auto [weightB, nodeB] = queue.top();
        queue.pop();
        parent[nodeA] = parent[nodeB] = nextNode;
        queue.emplace(weightA + weightB, nextNode++);
    }
    // Parents are always numbered above their children, so one downward pass fills depths.
    std::vector<int> depth(2 * alphabet, 0);
    for (int node = nextNode - 2; node >= 0; --node)
        if (parent[node] >= 0) depth[node] = depth[parent[node]] + 1;
    depth.resize(alphabet);
    return depth;
}

// Per length, how many symbols get it once depths beyond maxLength are cut back and the
// code is made complete again by pushing shorter codes one level down.
std::vector<int> LimitedLengthCounts(const std::vector<int>& depths, int maxLength) {
    std::vector<int> counts(maxLength + 1, 0);
    for (int depth : depths)
        if (depth != 0) ++counts[std::min(depth, maxLength)];
    uint64_t kraft = 0;
    for (int length = 1; length <= maxLength; ++length)
        kraft += static_cast<uint64_t>(counts[length]) << (maxLength - length);
    for (; kraft > (uint64_t{1} << maxLength); --kraft) {
        // One leaf of the longest length goes; a shorter leaf becomes two one level down.
        --counts[maxLength];
        for (int length = maxLength - 1; length > 0; --length) {
            if (counts[length] == 0) continue;
            --counts[length];
            counts[length + 1] += 2;
            break;
        }
    }
    return counts;
}
}  // namespace

std::vector<uint8_t> MakeLimitedCodeLengths(const std::vector<uint32_t>& frequencies,
                                            int maxLength) {
    std::vector<uint8_t> lengths(frequencies.size(), 0);
    std::vector<int> used;
    for (int symbol = 0; symbol < static_cast<int>(frequencies.size()); ++symbol)
        if (frequencies[symbol] != 0) used.push_back(symbol);
    if (used.size() < 2) return lengths;

    std::vector<int> counts = LimitedLengthCounts(HuffmanDepths(frequencies), maxLength);
    std::stable_sort(used.begin(), used.end(),
                     [&](int a, int b) { return frequencies[a] > frequencies[b]; });
    auto symbol = used.begin();
    for (int length = 1; length <= maxLength; ++length)
        for (int k = 0; k < counts[length]; ++k) lengths[*symbol++] = static_cast<uint8_t>(length);
    return lengths;
}

std::vector<uint16_t> MakeCanonicalCodes(const std::vector<uint8_t>& lengths) {
    constexpr int kMaxBits = 16;
    uint32_t next[kMaxBits + 2] = {};
    for (uint8_t length : lengths)
        if (length != 0) next[length + 1] += 1u << (kMaxBits - length);
    for (int length = 1; length <= kMaxBits; ++length) next[length + 1] += next[length];
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        int length = lengths[symbol];
        if (length == 0) continue;
        codes[symbol] = static_cast<uint16_t>(next[length] >> (kMaxBits - length));
        next[length] += 1u << (kMaxBits - length);
    }
    return codes;
}

uint64_t CodedBits(const std::vector<uint32_t>& frequencies, const std::vector<uint8_t>& lengths) {
    uint64_t bits = 0;
    for (size_t s = 0; s < frequencies.size(); ++s) bits += uint64_t{frequencies[s]} * lengths[s];
    return bits;
}
