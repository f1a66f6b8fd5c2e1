/*
 * Collects pointers to the sites, still owned by the list passed in, and rotates them when asked
 * to spread.
 */
#include "app/run/MirrorOrder.h"

#include <algorithm>
#include <random>

std::vector<TOurSite*> MirrorOrder(const TSiteList& sites, bool spread) {
    std::vector<TOurSite*> order;
    for (const auto& [name, site] : sites) order.push_back(site.get());
    if (spread && order.size() > 1) {
        static std::mt19937 random{std::random_device{}()};
        const size_t first = std::uniform_int_distribution<size_t>(0, order.size() - 1)(random);
        // With A, B, C and first 1 the order becomes B, C, A.
        std::rotate(order.begin(), order.begin() + static_cast<ptrdiff_t>(first), order.end());
    }
    return order;
}
