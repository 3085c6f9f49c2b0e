// Exact casts against capsule shapes: a ray in any orientation, and an upright capsule swept against an upright
// capsule. Bullet answers both with an iterative convex cast that costs hundreds to thousands of instructions.
#pragma once

#include "box_casts.h"

#include <btBulletCollisionCommon.h>

#include <optional>

namespace platform::physics
{

/// The object's capsule shape, or null when its shape is something else.
[[nodiscard]] const btCapsuleShape* capsule_of(const btCollisionObject& object);

/// The segment from `from` to `to` against the capsule standing at `at`, its segment along the frame's axis `axis`
/// reaching `half_segment` either side of the centre, `radius` around it: where the segment enters the capsule and
/// the capsule's outward normal there. A segment that starts inside the capsule or on its surface finds nothing,
/// as Bullet's ray test does.
[[nodiscard]] std::optional<BoxHit> ray_capsule(const btTransform& at, int axis, btScalar half_segment,
                                                btScalar radius, const btVector3& from, const btVector3& to);

/// An upright capsule (`half_segment`, `radius`) whose centre goes from `from` to `to`, against the upright
/// capsule (`other_half_segment`, `other_radius`) whose centre stands at `other`. Two upright capsules touch when
/// the centre meets one upright capsule of their summed half segments and radii, so the sweep is a ray against
/// that. The point is on the other capsule's surface. A start touching or slightly inside stops at once if the
/// move goes further in and finds nothing if it goes along or out, as Bullet's sweep does; segments that already
/// cross find nothing.
[[nodiscard]] std::optional<BoxHit> capsule_capsule(btScalar half_segment, btScalar radius, const btVector3& other,
                                                    btScalar other_half_segment, btScalar other_radius,
                                                    const btVector3& from, const btVector3& to);

} // namespace platform::physics
