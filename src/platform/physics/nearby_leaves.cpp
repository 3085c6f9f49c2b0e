// Bullet's per-leaf tests of its ray, sweep and contact walks, applied to a gathered list of leaves.
#include "nearby_leaves.h"

#include "box_casts.h"

#include <LinearMath/btAabbUtil2.h>

namespace platform::physics
{

namespace
{

/// A ray's inverse direction, signs and length, set up as Bullet's ray and sweep walks do.
struct RaySetup
{
    RaySetup(const btVector3& from, const btVector3& to)
    {
        btVector3 delta = to - from;
        btVector3 dir = delta.fuzzyZero() ? btVector3(0, 0, 0) : delta.normalized();
        for (int i = 0; i < 3; ++i)
        {
            inverse[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
            signs[i] = inverse[i] < btScalar(0);
        }
        lambda_max = dir.dot(delta);
    }

    /// Whether the ray, fattened by a shape's bounds [shape_min, shape_max], passes through the leaf's volume.
    [[nodiscard]] bool passes(const btVector3& from, const NearbyLeaves::Leaf& leaf, const btVector3& shape_min,
                              const btVector3& shape_max) const
    {
        btVector3 bounds[2] = {leaf.volume.Mins() - shape_max, leaf.volume.Maxs() - shape_min};
        btScalar tmin = 1;
        return btRayAabb2(from, inverse, signs, bounds, tmin, 0, lambda_max);
    }

    btVector3 inverse;
    unsigned int signs[3] = {};
    btScalar lambda_max = 0;
};

} // namespace

void NearbyLeaves::sweep(const btConvexShape& shape, const btTransform& from, const btTransform& to,
                         btCollisionWorld::ConvexResultCallback& cb) const
{
    // Bullet fattens the ray by the shape's bounds at its start rotation; a shape that does not turn sweeps no
    // more than that.
    btVector3 shape_min;
    btVector3 shape_max;
    btTransform turn = btTransform::getIdentity();
    turn.setRotation(from.getRotation());
    shape.getAabb(turn, shape_min, shape_max);
    RaySetup ray(from.getOrigin(), to.getOrigin());
    for (const Leaf& leaf : leaves_)
    {
        // Bullet stops at a hit at the very start: nothing can come nearer.
        if (cb.m_closestHitFraction == btScalar(0))
            return;
        if (!ray.passes(from.getOrigin(), leaf, shape_min, shape_max) ||
            !cb.needsCollision(leaf.object->getBroadphaseHandle()))
            continue;
        sweep_single(shape, from, to, *leaf.object, cb);
    }
}

void NearbyLeaves::ray(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb) const
{
    btTransform from_t(btQuaternion::getIdentity(), from);
    btTransform to_t(btQuaternion::getIdentity(), to);
    RaySetup ray(from, to);
    btVector3 zero(0, 0, 0);
    for (const Leaf& leaf : leaves_)
    {
        if (cb.m_closestHitFraction == btScalar(0))
            return;
        if (!ray.passes(from, leaf, zero, zero) || !cb.needsCollision(leaf.object->getBroadphaseHandle()))
            continue;
        ray_single(from_t, to_t, *leaf.object, cb);
    }
}

void NearbyLeaves::contact(btCollisionWorld& world, btCollisionObject& self,
                           btCollisionWorld::ContactResultCallback& cb) const
{
    btVector3 min;
    btVector3 max;
    self.getCollisionShape()->getAabb(self.getWorldTransform(), min, max);
    const btDbvtVolume bounds = btDbvtVolume::FromMM(min, max);
    for (const Leaf& leaf : leaves_)
    {
        if (leaf.object == &self)
            continue;
        if (!Intersect(leaf.volume, bounds) || !cb.needsCollision(leaf.object->getBroadphaseHandle()))
            continue;
        world.contactPairTest(&self, leaf.object, cb);
    }
}

} // namespace platform::physics
