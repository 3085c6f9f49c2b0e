#include "pair_cache.h"

#include <cassert>
#include <cmath>
#include <vector>

namespace platform::physics
{

void grow_pair_cache(btHashedOverlappingPairCache& cache, int pairs)
{
    assert(cache.getNumOverlappingPairs() == 0 && cache.getOverlapFilterCallback() == nullptr);
    if (pairs <= cache.getOverlappingPairArray().capacity())
        return;
    // Every proxy of one row paired with every proxy of the other: side * side pairs from 2 * side proxies.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(pairs))));
    std::vector<btBroadphaseProxy> proxies(static_cast<std::size_t>(2 * side));
    for (std::size_t i = 0; i < proxies.size(); ++i)
    {
        // Only ids and filters matter to the cache; no broadphase has made these, so any ids do.
        proxies[i].m_uniqueId = static_cast<int>(i) + 1;
        proxies[i].m_collisionFilterGroup = btBroadphaseProxy::DefaultFilter;
        proxies[i].m_collisionFilterMask = btBroadphaseProxy::AllFilter;
    }
    std::vector<std::pair<btBroadphaseProxy*, btBroadphaseProxy*>> added;
    added.reserve(static_cast<std::size_t>(pairs));
    for (int a = 0; a < side && static_cast<int>(added.size()) < pairs; ++a)
        for (int b = 0; b < side && static_cast<int>(added.size()) < pairs; ++b)
        {
            btBroadphaseProxy* first = &proxies[static_cast<std::size_t>(a)];
            btBroadphaseProxy* second = &proxies[static_cast<std::size_t>(side + b)];
            cache.addOverlappingPair(first, second);
            added.emplace_back(first, second);
        }
    // Newest first: each is then the cache's last pair, taken off without moving another.
    for (auto it = added.rbegin(); it != added.rend(); ++it)
        cache.removeOverlappingPair(it->first, it->second, nullptr);
    assert(cache.getNumOverlappingPairs() == 0);
}

} // namespace platform::physics
