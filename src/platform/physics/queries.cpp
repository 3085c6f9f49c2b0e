// Ray casts and sphere overlaps, filtered by layer mask and trigger flag, in a stable order.
#include "box_casts.h"
#include "bullet_math.h"
#include "sphere_overlap.h"
#include "world_impl.h"

#include <algorithm>
#include <cmath>

namespace platform
{

using namespace physics;

namespace
{

// Cuts off the reach in ray_end, so an infinite max_distance still gives a finite end point; a
// request for 50000 ends at 10000.
constexpr float longest_ray = 10000.0f;

/// The proxy's filter group carries its layer bit and the trigger bit, so filtering reads no record.
struct QueryFilter
{
    LayerMask mask;
    bool triggers = false;

    // A trigger on layer 3 has group 8 plus the trigger bit: a mask with bit 8 passes the first
    // test, and the second passes only when triggers is set. A collider parked by switch_off has
    // group 0 and so fails every mask.
    [[nodiscard]] bool accepts(const btBroadphaseProxy* proxy) const
    {
        int group = proxy->m_collisionFilterGroup;
        return (static_cast<std::uint32_t>(group) & mask.bits) != 0 && (triggers || !(group & trigger_filter_bit));
    }
};

// Bullet's base class keeps the nearest hit; this adds only the filter, which is asked per proxy
// before the shape itself is tested.
struct ClosestRay : btCollisionWorld::ClosestRayResultCallback
{
    ClosestRay(const btVector3& from, const btVector3& to, QueryFilter f)
        : ClosestRayResultCallback(from, to), filter(f)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.accepts(proxy); }

    QueryFilter filter;
};

// Stores each hit beside its collider's serial, which raycast_all needs to order equal distances.
// The output vector is borrowed and must outlive the callback.
struct AllRays : btCollisionWorld::RayResultCallback
{
    AllRays(std::vector<std::pair<std::uint64_t, RayHit>>& out, const btVector3& from, const btVector3& to,
            QueryFilter f)
        : hits(out), ray_from(from), ray_to(to), filter(f)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.accepts(proxy); }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normal_in_world) override
    {
        const ColliderRec* c = PhysicsWorld::Impl::record_of(result.m_collisionObject);
        // An object without a record is skipped; returning the unchanged fraction lets the search
        // go on as if it had not been met.
        if (c == nullptr)
            return m_closestHitFraction;
        // Bullet may give the normal in the object's own space. Only the rotation is applied,
        // since a direction must not be shifted by the object's position.
        btVector3 normal = normal_in_world
                               ? result.m_hitNormalLocal
                               : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        RayHit hit;
        hit.collider = c->id;
        hit.user = c->user;
        hit.point = to_vec3(ray_from.lerp(ray_to, result.m_hitFraction));
        hit.normal = normalized(to_vec3(normal));
        // The fraction runs from 0 to 1 along the whole ray: 0.25 on a ray 40 long is a distance
        // of 10.
        hit.distance = result.m_hitFraction * (ray_to - ray_from).length();
        hits.emplace_back(c->serial, hit);
        m_collisionObject = result.m_collisionObject;
        // Keeping the fraction at 1 makes Bullet report every hit, not only nearer ones.
        return m_closestHitFraction;
    }

    std::vector<std::pair<std::uint64_t, RayHit>>& hits;
    btVector3 ray_from;
    btVector3 ray_to;
    QueryFilter filter;
};

struct ClosestSweep : btCollisionWorld::ClosestConvexResultCallback
{
    ClosestSweep(const btVector3& from, const btVector3& to, QueryFilter f)
        : ClosestConvexResultCallback(from, to), filter(f), dir((to - from).normalized())
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.accepts(proxy); }

    // For a sweep along +x, a wall facing -x gives a dot product of -1 and counts, while a floor
    // facing +y gives 0 and is passed over. Returning the old fraction for such a surface leaves
    // farther ones to be found.
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override
    {
        btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // A surface the sphere moves away from (it started touching it) stops nothing.
        if (n.dot(dir) > btScalar(-1e-4))
            return m_closestHitFraction;
        return ClosestConvexResultCallback::addSingleResult(r, normal_in_world);
    }

    QueryFilter filter;
    btVector3 dir;
};

// Gathers by bounds only, so it can hold colliders the sphere does not reach; overlap_sphere does
// the exact test afterwards.
struct SphereCandidates : btBroadphaseAabbCallback
{
    SphereCandidates(std::vector<ColliderRec*>& out, QueryFilter f) : found(out), filter(f) {}

    bool process(const btBroadphaseProxy* proxy) override
    {
        if (filter.accepts(proxy))
        {
            if (ColliderRec* c = PhysicsWorld::Impl::record_of(static_cast<btCollisionObject*>(proxy->m_clientObject)))
                found.push_back(c);
        }
        return true;
    }

    std::vector<ColliderRec*>& found;
    QueryFilter filter;
};

/// The ray's end point, or none for an unusable ray.
std::optional<btVector3> ray_end(Vec3 origin, Vec3& direction, float max_distance)
{
    // Infinity is accepted for max_distance but not for the origin or direction; zero and negative
    // distances give no ray.
    if (!is_finite(origin) || !is_finite(direction) || std::isnan(max_distance) || !(max_distance > 0))
        return std::nullopt;
    // The unit direction is written back to the caller, because raycast multiplies it by a
    // distance to place the hit point. A direction of (0, 0, 5) comes back as (0, 0, 1).
    direction = normalized(direction);
    if (direction == Vec3{})
        return std::nullopt;
    return to_bt(origin + direction * std::min(max_distance, longest_ray));
}

} // namespace

std::optional<RayHit> PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float max_distance, LayerMask mask,
                                            bool include_triggers) const
{
    std::optional<btVector3> to = ray_end(origin, direction, max_distance);
    if (!to || mask.empty())
        return std::nullopt;
    btVector3 from = to_bt(origin);
    ClosestRay cb(from, *to, {mask, include_triggers});
    ray_test(impl_->broadphase, from, *to, cb);
    const ColliderRec* c = Impl::record_of(cb.m_collisionObject);
    if (c == nullptr)
        return std::nullopt;
    RayHit hit;
    hit.collider = c->id;
    hit.user = c->user;
    // The length is that of the ray as cut by ray_end, not max_distance, since the fraction refers
    // to that end point.
    hit.distance = cb.m_closestHitFraction * (*to - from).length();
    hit.point = origin + direction * hit.distance;
    hit.normal = normalized(to_vec3(cb.m_hitNormalWorld));
    return hit;
}

// The distance is how far the sphere's centre travels, while the point lies on the surface hit: a
// sphere of radius 0.5 sent straight at a wall 10 away reports about 9.5.
std::optional<RayHit> PhysicsWorld::sphere_cast(Vec3 origin, float radius, Vec3 direction, float max_distance,
                                                LayerMask mask, bool include_triggers) const
{
    std::optional<btVector3> to = ray_end(origin, direction, max_distance);
    if (!to || mask.empty() || !std::isfinite(radius) || !(radius > 0))
        return std::nullopt;
    btVector3 from = to_bt(origin);
    btSphereShape sphere(radius);
    ClosestSweep cb(from, *to, {mask, include_triggers});
    // Both ends have the same rotation, so the sweep is a pure translation.
    impl_->world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                                 btTransform(btQuaternion::getIdentity(), *to), cb);
    const ColliderRec* c = cb.hasHit() ? Impl::record_of(cb.m_hitCollisionObject) : nullptr;
    if (c == nullptr)
        return std::nullopt;
    RayHit hit;
    hit.collider = c->id;
    hit.user = c->user;
    hit.distance = cb.m_closestHitFraction * (*to - from).length();
    hit.point = to_vec3(cb.m_hitPointWorld);
    hit.normal = normalized(to_vec3(cb.m_hitNormalWorld));
    return hit;
}

// The span views a list owned by the world, which the next raycast_all clears and refills; copy
// the hits to keep them longer.
std::span<const RayHit> PhysicsWorld::raycast_all(Vec3 origin, Vec3 direction, float max_distance, LayerMask mask,
                                                  bool include_triggers)
{
    Impl& w = *impl_;
    w.ray_hits.clear();
    std::optional<btVector3> to = ray_end(origin, direction, max_distance);
    if (!to || mask.empty())
        return w.ray_hits;
    btVector3 from = to_bt(origin);
    w.ray_scratch.clear();
    AllRays cb(w.ray_scratch, from, *to, {mask, include_triggers});
    ray_test(w.broadphase, from, *to, cb);
    // The tree reports hits in no useful order. Nearest comes first, and the serial settles exact
    // ties so that equal distances do not change places between runs.
    std::sort(w.ray_scratch.begin(), w.ray_scratch.end(), [](const auto& a, const auto& b) {
        return a.second.distance != b.second.distance ? a.second.distance < b.second.distance : a.first < b.first;
    });
    for (const auto& [serial, hit] : w.ray_scratch)
        w.ray_hits.push_back(hit);
    return w.ray_hits;
}

// Radius 0 is allowed and tests a single point. The result is a view of a list that the next call
// overwrites.
std::span<const OverlapHit> PhysicsWorld::overlap_sphere(Vec3 center, float radius, LayerMask mask,
                                                         bool include_triggers)
{
    Impl& w = *impl_;
    w.overlap_hits.clear();
    if (!is_finite(center) || !std::isfinite(radius) || radius < 0 || mask.empty())
        return w.overlap_hits;
    btVector3 c = to_bt(center);
    btVector3 extent(radius, radius, radius);
    w.candidates.clear();
    SphereCandidates cb(w.candidates, {mask, include_triggers});
    // The sphere's bounding box picks the candidates. With radius 1, something tiny at (0.9, 0.9,
    // 0.9) from the centre is inside the box but about 1.56 away, so sphere_touches has to decide.
    w.broadphase.aabbTest(c - extent, c + extent, cb);
    w.scratch.clear();
    for (const ColliderRec* rec : w.candidates)
    {
        if (sphere_touches(*rec, c, radius))
            w.scratch.push_back({rec->serial, rec->id});
    }
    // Tree order shifts as leaves are moved and reinserted; sorting by serial makes the result
    // independent of that.
    std::sort(w.scratch.begin(), w.scratch.end(), by_serial);
    // The id lookup is used unchecked because the ids were taken from live records in this same
    // call and nothing here removes a collider.
    for (const Ordered& o : w.scratch)
        w.overlap_hits.push_back({o.id, w.collider(o.id)->user});
    return w.overlap_hits;
}

} // namespace platform
