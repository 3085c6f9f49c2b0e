// Room in Bullet's broadphase pair cache, taken before the world holds anything.
#pragma once

#include <btBulletDynamicsCommon.h>

namespace platform::physics
{

/// Grows an empty pair cache until it holds `pairs` pairs without growing again, through its own way of growing:
/// its hash table is sized from its pair array inside Bullet, so the array cannot simply be reserved. Placeholder
/// pairs are added and removed again; the cache must be empty and have no filter or ghost-pair callback yet, since
/// those would be shown proxies that belong to no object.
void grow_pair_cache(btHashedOverlappingPairCache& cache, int pairs);

} // namespace platform::physics
