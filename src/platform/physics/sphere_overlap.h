// Exact sphere-against-collider tests behind overlap queries.
#pragma once

#include "world_impl.h"

namespace platform::physics
{

/// Whether the collider's shape (not its bounds) comes within `radius` of `center`; touching counts.
[[nodiscard]] bool sphere_touches(const ColliderRec& c, const btVector3& center, btScalar radius);

} // namespace platform::physics
