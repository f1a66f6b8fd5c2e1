#pragma once
// The shortest path through a piece of input that the thorough parses of both LZ encoders
// take: every literal and every match length from each position, priced by the caller.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

// One step of a parse: a literal (length 1) or a match; or a match found at a position.
struct TParseStep {
    uint16_t length;
    uint16_t distance;  // of a match
};

// The bytes of a piece and every match found at each of its positions: at each one, the
// matches longer than those nearer to it, nearest first.
struct TParsePiece {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> firstMatch;  // per position, and one past the last: index into matches
    std::vector<TParseStep> matches;

    // Adds the matches of the next position (of fields length and distance).
    template <class Match>
    void AddMatches(const std::vector<Match>& found) {
        for (const Match& match : found)
            matches.push_back(
                {static_cast<uint16_t>(match.length), static_cast<uint16_t>(match.distance)});
    }
};

// The cheapest parse of piece, as steps in order, where a literal costs prices.Literal(byte)
// and a match prices.Distance(distance) + prices.Length(length), of minMatch bytes or more;
// a match of one length is always taken from the nearest place that has it. cost and arrival
// are working space.
template <class Prices>
void ShortestPath(const TParsePiece& piece, const Prices& prices, int minMatch,
                  std::vector<uint32_t>& cost, std::vector<TParseStep>& arrival,
                  std::vector<TParseStep>& steps) {
    const int n = static_cast<int>(piece.bytes.size());
    cost.assign(n + 1, std::numeric_limits<uint32_t>::max());
    arrival.resize(n + 1);
    cost[0] = 0;
    auto reach = [&](int to, uint32_t value, TParseStep step) {
        if (value < cost[to]) {
            cost[to] = value;
            arrival[to] = step;
        }
    };
    for (int i = 0; i < n; ++i) {
        const uint32_t here = cost[i];
        reach(i + 1, here + prices.Literal(piece.bytes[i]), {1, 0});
        int shortest = minMatch;
        for (uint32_t m = piece.firstMatch[i]; m < piece.firstMatch[i + 1]; ++m) {
            const TParseStep& match = piece.matches[m];
            int longest = std::min<int>(match.length, n - i);
            uint32_t distancePrice = here + prices.Distance(match.distance);
            for (int length = shortest; length <= longest; ++length)
                reach(i + length, distancePrice + prices.Length(length),
                      {static_cast<uint16_t>(length), match.distance});
            shortest = match.length + 1;
        }
    }
    steps.clear();
    for (int at = n; at > 0; at -= arrival[at].length) steps.push_back(arrival[at]);
    std::reverse(steps.begin(), steps.end());
}
