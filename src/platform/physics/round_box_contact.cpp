// Capsule-box and ball-box contacts in closed form: the segment's nearest point to the box, or the face that
// pushes it out with the least travel when the segment itself is inside.
#include "round_box_contact.h"
#include "bullet_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace platform::physics
{

namespace
{

/// The segment's parameter nearest to the box, and its squared distance. Between the places where the segment
/// crosses a face's plane the squared distance is one quadratic, so each piece's minimum is exact.
std::pair<btScalar, btScalar> nearest_on_segment(const btVector3& a, const btVector3& d, const btVector3& half)
{
    std::array<btScalar, 8> cuts{};
    int n = 0;
    cuts[0] = 0;
    cuts[1] = 1;
    n = 2;
    for (int i = 0; i < 3; ++i)
    {
        if (std::abs(d[i]) < std::numeric_limits<btScalar>::epsilon())
            continue;
        for (btScalar plane : {-half[i], half[i]})
        {
            btScalar t = (plane - a[i]) / d[i];
            if (t > 0 && t < 1)
                cuts[std::size_t(n++)] = t;
        }
    }
    for (int i = 1; i < n; ++i) // a handful: in place
        for (int j = i; j > 0 && cuts[std::size_t(j)] < cuts[std::size_t(j - 1)]; --j)
            std::swap(cuts[std::size_t(j)], cuts[std::size_t(j - 1)]);
    btScalar best_t = 0;
    btScalar best = (a - clamp_to_box(a, half)).length2();
    for (int k = 0; k + 1 < n; ++k)
    {
        btScalar lo = cuts[std::size_t(k)], hi = cuts[std::size_t(k + 1)];
        if (!(hi > lo))
            continue;
        btVector3 mid = a + d * ((lo + hi) / 2);
        btScalar num = 0, den = 0;
        for (int i = 0; i < 3; ++i)
        {
            btScalar plane;
            if (mid[i] > half[i])
                plane = half[i];
            else if (mid[i] < -half[i])
                plane = -half[i];
            else
                continue;
            num += d[i] * (plane - a[i]);
            den += d[i] * d[i];
        }
        btScalar t = den > 0 ? std::clamp(num / den, lo, hi) : lo;
        btVector3 p = a + d * t;
        btScalar d2 = (p - clamp_to_box(p, half)).length2();
        if (d2 < best)
        {
            best = d2;
            best_t = t;
        }
    }
    btVector3 end = a + d;
    btScalar at_end = (end - clamp_to_box(end, half)).length2();
    if (at_end < best)
    {
        best = at_end;
        best_t = 1;
    }
    return {best_t, best};
}

} // namespace

int round_box_contacts(const btVector3& a, const btVector3& b, btScalar radius, const btVector3& half,
                       btScalar max_distance, RoundBoxContact (&out)[3])
{
    int n = 0;
    const btVector3 d = b - a;
    auto [t, d2] = nearest_on_segment(a, d, half);
    if (d2 > 0)
    {
        // Outside: the nearest point, then either end that lies near the box too (a limb lying flat on the
        // floor rests on both), each with its own normal.
        const btScalar length = d.length();
        const btScalar apart = std::max(btScalar(1e-3), radius * btScalar(0.1));
        auto add = [&](const btVector3& p) {
            btVector3 q = clamp_to_box(p, half);
            btVector3 away = p - q;
            btScalar dist = away.length();
            if (!(dist > 0) || dist - radius >= max_distance)
                return;
            out[n++] = {away / dist, q, dist - radius};
        };
        add(a + d * t);
        if (t * length > apart)
            add(a);
        if ((1 - t) * length > apart)
            add(b);
        return n;
    }
    // The segment reaches into the box: out through the face that needs the least travel for all of it.
    int axis = 0;
    btScalar sign = 1;
    btScalar push = std::numeric_limits<btScalar>::max();
    for (int i = 0; i < 3; ++i)
    {
        for (btScalar s : {btScalar(1), btScalar(-1)})
        {
            btScalar need = half[i] - std::min(s * a[i], s * b[i]);
            if (need < push)
            {
                push = need;
                axis = i;
                sign = s;
            }
        }
    }
    btVector3 normal(0, 0, 0);
    normal[axis] = sign;
    const int ends = (b - a).length2() > 0 ? 2 : 1; // a ball's segment is one point
    for (int e = 0; e < ends; ++e)
    {
        const btVector3& end = e == 0 ? a : b;
        btScalar distance = sign * end[axis] - half[axis] - radius;
        if (distance >= max_distance)
            continue;
        btVector3 on_box = clamp_to_box(end, half);
        on_box[axis] = sign * half[axis];
        out[n++] = {normal, on_box, distance};
    }
    return n;
}

RoundBoxAlgorithm::RoundBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                                     const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                     bool swapped)
    : btActivatingCollisionAlgorithm(ci, body0, body1), swapped_(swapped)
{
    if (m_dispatcher->needsCollision(body0->getCollisionObject(), body1->getCollisionObject()))
    {
        manifold_ = m_dispatcher->getNewManifold(body0->getCollisionObject(), body1->getCollisionObject());
        own_manifold_ = true;
    }
}

RoundBoxAlgorithm::~RoundBoxAlgorithm()
{
    if (own_manifold_ && manifold_)
        m_dispatcher->releaseManifold(manifold_);
}

void RoundBoxAlgorithm::processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                         const btDispatcherInfo&, btManifoldResult* result)
{
    if (manifold_ == nullptr)
        return;
    const btCollisionObjectWrapper* round = swapped_ ? body1 : body0;
    const btCollisionObjectWrapper* box = swapped_ ? body0 : body1;
    const btVector3 half = static_cast<const btBoxShape*>(box->getCollisionShape())->getHalfExtentsWithMargin();

    btScalar radius = 0;
    btVector3 a(0, 0, 0), b(0, 0, 0);
    const btCollisionShape* shape = round->getCollisionShape();
    if (shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE)
    {
        const auto* capsule = static_cast<const btCapsuleShape*>(shape);
        radius = capsule->getRadius();
        a[capsule->getUpAxis()] = capsule->getHalfHeight();
        b[capsule->getUpAxis()] = -capsule->getHalfHeight();
    }
    else
    {
        radius = static_cast<const btSphereShape*>(shape)->getRadius();
    }
    const btTransform& box_pose = box->getWorldTransform();
    const btTransform to_box = box_pose.inverse() * round->getWorldTransform();

    result->setPersistentManifold(manifold_);
    RoundBoxContact contacts[3];
    int n = round_box_contacts(to_box(a), to_box(b), radius, half,
                               manifold_->getContactBreakingThreshold() + result->m_closestPointDistanceThreshold,
                               contacts);
    for (int k = 0; k < n; ++k)
    {
        const btVector3 normal = box_pose.getBasis() * contacts[k].normal;
        const btVector3 on_box = box_pose * contacts[k].on_box;
        // The result wants the normal on its second body, pointing at the first, and the point on the second.
        if (!swapped_)
            result->addContactPoint(normal, on_box, contacts[k].distance);
        else
            result->addContactPoint(-normal, on_box + normal * contacts[k].distance, contacts[k].distance);
    }
    if (own_manifold_)
        result->refreshContactPoints();
}

btCollisionAlgorithm* RoundBoxAlgorithm::CreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                                             const btCollisionObjectWrapper* body0,
                                                                             const btCollisionObjectWrapper* body1)
{
    void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(RoundBoxAlgorithm));
    return new (memory) RoundBoxAlgorithm(ci, body0, body1, m_swapped);
}

} // namespace platform::physics
