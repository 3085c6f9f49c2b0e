// Closed-form casts against boxes, in the box's own frame.
#include "box_casts.h"
#include "bullet_math.h"
#include "capsule_casts.h"

#include <algorithm>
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
    std::optional<BoxHit> hit;
    if (const btBoxShape* box = box_of(object))
        hit = ray_box(object.getWorldTransform(), box->getHalfExtentsWithMargin(), from.getOrigin(), to.getOrigin());
    else if (const btCapsuleShape* capsule = capsule_of(object))
        hit = ray_capsule(object.getWorldTransform(), capsule->getUpAxis(), capsule->getHalfHeight(),
                          capsule->getRadius(), from.getOrigin(), to.getOrigin());
    else
    {
        btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(&object),
                                        object.getCollisionShape(), object.getWorldTransform(), cb);
        return;
    }
    // Bullet reports a hit only when it is nearer than the closest so far.
    if (!hit || !(hit->fraction < cb.m_closestHitFraction))
        return;
    btCollisionWorld::LocalRayResult result(&object, nullptr, hit->normal, hit->fraction);
    cb.addSingleResult(result, true);
}

bool upright(const btMatrix3x3& basis) { return std::abs(basis[1][1]) >= btScalar(1) - btScalar(1e-6); }

namespace
{

/// The first time the ray `o + t d` meets the sphere of `radius` about `centre`, if it does.
std::optional<btScalar> ray_sphere(const btVector3& o, const btVector3& d, const btVector3& centre, btScalar radius)
{
    btVector3 m = o - centre;
    btScalar a = d.length2();
    btScalar b = m.dot(d);
    btScalar c = m.length2() - radius * radius;
    if (c > 0 && b > 0)
        return std::nullopt;
    btScalar disc = b * b - a * c;
    if (disc < 0 || a == btScalar(0))
        return std::nullopt;
    return std::max(btScalar(0), (-b - std::sqrt(disc)) / a);
}

/// The first time the ray `o + t d` meets the capsule of `radius` around the box edge along axis `k` through
/// `corner` (whose coordinate along `k` does not matter), the edge reaching `extent` either side of 0.
std::optional<btScalar> ray_edge(const btVector3& o, const btVector3& d, const btVector3& corner, int k,
                                 btScalar extent, btScalar radius)
{
    int i = (k + 1) % 3;
    int j = (k + 2) % 3;
    btScalar mi = o[i] - corner[i];
    btScalar mj = o[j] - corner[j];
    btScalar a = d[i] * d[i] + d[j] * d[j];
    btScalar b = mi * d[i] + mj * d[j];
    btScalar c = mi * mi + mj * mj - radius * radius;
    if (a > btScalar(1e-12))
    {
        btScalar disc = b * b - a * c;
        // Missing the whole cylinder misses its end spheres too.
        if (disc < 0)
            return std::nullopt;
        btScalar t = (-b - std::sqrt(disc)) / a;
        if (c >= 0 && std::abs(o[k] + t * d[k]) <= extent)
            return std::max(btScalar(0), t);
    }
    else if (c > 0)
        return std::nullopt;
    // The cylinder is entered beyond the edge's ends, or the ray runs along it: only an end sphere can be met.
    std::optional<btScalar> best;
    for (btScalar end : {-extent, extent})
    {
        btVector3 centre = corner;
        centre[k] = end;
        std::optional<btScalar> t = ray_sphere(o, d, centre, radius);
        if (t && (!best || *t < *best))
            best = t;
    }
    return best;
}

/// The hit of the capsule's centre at `p` (box frame) touching the taller box `tall`, given in the world.
BoxHit capsule_hit(const btTransform& box, const btVector3& half, btScalar half_segment, const btVector3& p,
                   const btVector3& tall, btScalar fraction)
{
    btVector3 s = clamp_to_box(p, tall);
    btVector3 n = (p - s).normalized();
    // The capsule's segment may touch a side face along a stretch of its height: the middle of what the segment
    // and the box share stands for it, as inside the face as can be.
    btVector3 touch = s;
    btScalar low = std::max(p.y() - half_segment, -half.y());
    btScalar high = std::min(p.y() + half_segment, half.y());
    touch.setY(std::clamp((low + high) / 2, -half.y(), half.y()));
    BoxHit hit;
    hit.fraction = fraction;
    hit.normal = box.getBasis() * n;
    hit.point = box * touch;
    return hit;
}

} // namespace

std::optional<BoxHit> capsule_box(const btTransform& box, const btVector3& half, btScalar half_segment,
                                  btScalar radius, const btVector3& from, const btVector3& to)
{
    btVector3 o = box.invXform(from);
    btVector3 d = box.getBasis().transpose() * (to - from);
    btVector3 tall = half + btVector3(0, half_segment, 0);

    // A start touching or inside the rounded box: the way out of it is away from the nearest point of the tall
    // box.
    btVector3 away = o - clamp_to_box(o, tall);
    if (away.length2() <= radius * radius)
    {
        if (away.isZero())
            return std::nullopt;
        if (!(away.dot(d) < 0))
            return std::nullopt;
        return capsule_hit(box, half, half_segment, o, tall, 0);
    }

    // The centre against the tall box grown by the radius; where it enters beyond an edge or a corner of the tall
    // box, the rounding there decides.
    btVector3 grown = tall + btVector3(radius, radius, radius);
    btScalar enter = 0;
    btScalar leave = 1;
    for (int i = 0; i < 3; ++i)
    {
        if (d[i] == btScalar(0))
        {
            if (o[i] < -grown[i] || o[i] > grown[i])
                return std::nullopt;
            continue;
        }
        btScalar inverse = btScalar(1) / d[i];
        btScalar near = (-grown[i] - o[i]) * inverse;
        btScalar far = (grown[i] - o[i]) * inverse;
        if (near > far)
            std::swap(near, far);
        enter = std::max(enter, near);
        leave = std::min(leave, far);
        if (enter > leave)
            return std::nullopt;
    }
    btVector3 p = o + d * enter;
    int outside[3];
    int count = 0;
    btVector3 corner(0, 0, 0);
    for (int i = 0; i < 3; ++i)
    {
        if (std::abs(p[i]) > tall[i])
        {
            outside[count++] = i;
            corner[i] = p[i] > 0 ? tall[i] : -tall[i];
        }
    }
    btScalar t = enter;
    if (count >= 2)
    {
        // Beside an edge (two axes outside) only its rounding is met; beside a corner, the nearest of its three
        // edges' roundings.
        std::optional<btScalar> best;
        for (int k = 0; k < 3; ++k)
        {
            bool along = count == 2 ? k != outside[0] && k != outside[1] : true;
            if (!along)
                continue;
            std::optional<btScalar> edge = ray_edge(o, d, corner, k, tall[k], radius);
            if (edge && (!best || *edge < *best))
                best = edge;
        }
        if (!best)
            return std::nullopt;
        t = *best;
    }
    if (!(t < 1))
        return std::nullopt;
    return capsule_hit(box, half, half_segment, o + d * t, tall, t);
}

void sweep_single(const btConvexShape& shape, const btTransform& from, const btTransform& to,
                  const btCollisionObject& object, btCollisionWorld::ConvexResultCallback& cb)
{
    const btTransform& at = object.getWorldTransform();
    const btBoxShape* box = box_of(object);
    const btCapsuleShape* other = capsule_of(object);
    if ((box == nullptr && (other == nullptr || other->getUpAxis() != 1)) ||
        shape.getShapeType() != CAPSULE_SHAPE_PROXYTYPE ||
        static_cast<const btCapsuleShape&>(shape).getUpAxis() != 1 || !upright(from.getBasis()) ||
        !upright(at.getBasis()))
    {
        btCollisionWorld::objectQuerySingle(&shape, from, to, const_cast<btCollisionObject*>(&object),
                                            object.getCollisionShape(), at, cb, 0);
        return;
    }
    const auto& capsule = static_cast<const btCapsuleShape&>(shape);
    std::optional<BoxHit> hit =
        box != nullptr ? capsule_box(at, box->getHalfExtentsWithMargin(), capsule.getHalfHeight(),
                                     capsule.getRadius(), from.getOrigin(), to.getOrigin())
                       : capsule_capsule(capsule.getHalfHeight(), capsule.getRadius(), at.getOrigin(),
                                         other->getHalfHeight(), other->getRadius(), from.getOrigin(),
                                         to.getOrigin());
    // Bullet reports a hit only when it is nearer than the closest so far.
    if (!hit || !(hit->fraction < cb.m_closestHitFraction))
        return;
    btCollisionWorld::LocalConvexResult result(&object, nullptr, hit->normal, hit->point, hit->fraction);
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
