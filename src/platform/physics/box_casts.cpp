// Closed-form casts against boxes, in the box's own frame.
#include "box_casts.h"

#include <cmath>

namespace platform::physics
{

const btBoxShape* box_of(const btCollisionObject& object)
{
    const btCollisionShape* shape = object.getCollisionShape();
    if (shape == nullptr || shape->getShapeType() != BOX_SHAPE_PROXYTYPE)
        return nullptr;
    return static_cast<const btBoxShape*>(shape);
}

std::optional<BoxHit> ray_box(const btTransform& box, const btVector3& half, const btVector3& from,
                              const btVector3& to)
{
    const btMatrix3x3& basis = box.getBasis();
    btVector3 o = box.invXform(from);
    btVector3 d = basis.transpose() * (to - from);
    // The slab method: the segment is inside the box between the last entry into a pair of face planes and the
    // first exit from one.
    btScalar enter = -BT_LARGE_FLOAT;
    btScalar leave = BT_LARGE_FLOAT;
    int axis = -1;
    btScalar side = 0;
    for (int i = 0; i < 3; ++i)
    {
        if (d[i] == btScalar(0))
        {
            if (o[i] < -half[i] || o[i] > half[i])
                return std::nullopt;
            continue;
        }
        btScalar inverse = btScalar(1) / d[i];
        btScalar near = (-half[i] - o[i]) * inverse;
        btScalar far = (half[i] - o[i]) * inverse;
        btScalar face = -1;
        if (near > far)
        {
            std::swap(near, far);
            face = 1;
        }
        if (near > enter)
        {
            enter = near;
            axis = i;
            side = face;
        }
        leave = std::min(leave, far);
        if (enter > leave)
            return std::nullopt;
    }
    // A start inside or on the surface (entering at or before 0) is no hit; nor is a touch at the very end or past it.
    if (axis < 0 || !(enter > 0) || !(enter < 1))
        return std::nullopt;
    BoxHit hit;
    hit.fraction = enter;
    btVector3 n(0, 0, 0);
    n[axis] = side;
    hit.normal = basis * n;
    hit.point = from.lerp(to, enter);
    return hit;
}

void ray_single(const btTransform& from, const btTransform& to, const btCollisionObject& object,
                btCollisionWorld::RayResultCallback& cb)
{
    const btBoxShape* box = box_of(object);
    if (box == nullptr)
    {
        btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(&object),
                                        object.getCollisionShape(), object.getWorldTransform(), cb);
        return;
    }
    std::optional<BoxHit> hit =
        ray_box(object.getWorldTransform(), box->getHalfExtentsWithMargin(), from.getOrigin(), to.getOrigin());
    // Bullet reports a hit only when it is nearer than the closest so far.
    if (!hit || !(hit->fraction < cb.m_closestHitFraction))
        return;
    btCollisionWorld::LocalRayResult result(&object, nullptr, hit->normal, hit->fraction);
    cb.addSingleResult(result, true);
}

namespace
{

/// Bullet's own walk of the broadphase for a ray, set up as `btCollisionWorld::rayTest` sets it up.
struct RayWalk : btBroadphaseRayCallback
{
    RayWalk(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& result)
        : from_t(btQuaternion::getIdentity(), from), to_t(btQuaternion::getIdentity(), to), cb(result)
    {
        btVector3 dir = (to - from).normalized();
        for (int i = 0; i < 3; ++i)
        {
            m_rayDirectionInverse[i] = dir[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / dir[i];
            m_signs[i] = m_rayDirectionInverse[i] < btScalar(0);
        }
        m_lambda_max = dir.dot(to - from);
    }

    bool process(const btBroadphaseProxy* proxy) override
    {
        // Nothing comes nearer than a hit at the very start.
        if (cb.m_closestHitFraction == btScalar(0))
            return false;
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (cb.needsCollision(object->getBroadphaseHandle()))
            ray_single(from_t, to_t, *object, cb);
        return true;
    }

    btTransform from_t;
    btTransform to_t;
    btCollisionWorld::RayResultCallback& cb;
};

} // namespace

void ray_test(btBroadphaseInterface& broadphase, const btVector3& from, const btVector3& to,
              btCollisionWorld::RayResultCallback& cb)
{
    RayWalk walk(from, to, cb);
    broadphase.rayTest(from, to, walk);
}

} // namespace platform::physics
