// Exact casts against box shapes: a ray, and an upright capsule swept against an upright box. Bullet answers
// both with an iterative convex cast that costs thousands of instructions and misses by up to a centimetre.
#pragma once

#include <btBulletCollisionCommon.h>

#include <optional>

namespace platform::physics
{

/// Where a cast first touches a box: the fraction of the way from start to end, the box's outward normal there and
/// the touching point on the box's surface, in world space.
struct BoxHit
{
    btScalar fraction = 1;
    btVector3 normal{0, 1, 0};
    btVector3 point{0, 0, 0};
};

/// The object's box shape, or null when its shape is something else.
[[nodiscard]] const btBoxShape* box_of(const btCollisionObject& object);

/// The segment from `from` to `to` against the box of half extents `half` standing at `box`: where it enters the
/// box and the normal of the face it enters by. A segment that starts inside the box or on its surface finds
/// nothing, as Bullet's ray test does.
[[nodiscard]] std::optional<BoxHit> ray_box(const btTransform& box, const btVector3& half, const btVector3& from,
                                            const btVector3& to);

/// `btCollisionWorld::rayTestSingle`, exact for a box or a capsule and Bullet's own for every other shape.
void ray_single(const btTransform& from, const btTransform& to, const btCollisionObject& object,
                btCollisionWorld::RayResultCallback& cb);

/// Whether the frame's own Y axis is the world's, up or down: a box standing so only turns about the vertical.
[[nodiscard]] bool upright(const btMatrix3x3& basis);

/// An upright capsule (its segment along Y, `half_segment` either side of its centre, and `radius` around it)
/// whose centre goes from `from` to `to`, against the upright box of half extents `half` standing at `box`. Along
/// Y the capsule only makes the box taller, so the sweep is a ray against that taller box with its edges and
/// corners rounded by the radius. The point is where the capsule touches the box's surface. A start touching or
/// slightly inside the box stops at once if the move goes further in and finds nothing if it goes along or out,
/// as Bullet's sweep does; a centre inside the box finds nothing.
[[nodiscard]] std::optional<BoxHit> capsule_box(const btTransform& box, const btVector3& half, btScalar half_segment,
                                                btScalar radius, const btVector3& from, const btVector3& to);

/// `btCollisionWorld::objectQuerySingle` for a shape that does not turn, exact for an upright capsule against an
/// upright box or an upright capsule and Bullet's own for everything else.
void sweep_single(const btConvexShape& shape, const btTransform& from, const btTransform& to,
                  const btCollisionObject& object, btCollisionWorld::ConvexResultCallback& cb);

/// `btCollisionWorld::rayTest` over the broadphase, each object it meets tested by `ray_single`.
void ray_test(btBroadphaseInterface& broadphase, const btVector3& from, const btVector3& to,
              btCollisionWorld::RayResultCallback& cb);

} // namespace platform::physics
