// The broadphase leaves near one character move, gathered by a single walk of the tree, and the move's sweeps,
// rays and contact tests run against them alone.
#pragma once

#include <btBulletCollisionCommon.h>

#include <vector>

namespace platform::physics
{

/// A move asks Bullet half a dozen questions about the same few metres. Each of Bullet's own queries walks the
/// whole broadphase tree first; this list walks it once for the region of the whole move and then, for each
/// query, tests the gathered leaves with the very test Bullet's walk applies to a leaf, in the order that walk
/// visits them (both walks are depth first over the same tree). So a query finds the same objects in the same
/// order, and its answer is the one Bullet's walk would reach, as long as its region lies inside the gathered one:
/// `covers` tells.
class NearbyLeaves
{
public:
    struct Leaf
    {
        btCollisionObject* object = nullptr;
        /// The leaf's volume in the tree, which Bullet's walks test, not the object's own bounds.
        btDbvtVolume volume;
    };

    /// Room for what a crowded corner of a fight holds, so the list does not grow mid-fight.
    NearbyLeaves() { leaves_.reserve(64); }

    /// Gathers the leaves whose volume overlaps [min, max] and whose object `keep` accepts. `keep` must accept
    /// whatever any later query's callback would: what it drops, no query sees.
    template <class Keep>
    void gather(btDbvtBroadphase& broadphase, const btVector3& min, const btVector3& max, const Keep& keep)
    {
        leaves_.clear();
        min_ = min;
        max_ = max;
        gathered_ = true;
        Collector<Keep> collector(leaves_, keep);
        broadphase.aabbTest(min, max, collector);
    }

    /// Forgets the region, so the next query gathers afresh (the tree may change between moves).
    void reset()
    {
        leaves_.clear();
        gathered_ = false;
    }

    /// Whether [min, max] lies inside the gathered region.
    [[nodiscard]] bool covers(const btVector3& min, const btVector3& max) const
    {
        return gathered_ && min_.x() <= min.x() && min_.y() <= min.y() && min_.z() <= min.z() &&
               max.x() <= max_.x() && max.y() <= max_.y() && max.z() <= max_.z();
    }

    [[nodiscard]] const std::vector<Leaf>& leaves() const { return leaves_; }

    /// `btCollisionWorld::convexSweepTest` over the gathered leaves, for a shape that does not turn; an upright
    /// capsule against an upright box is cast in closed form (box_casts.h).
    void sweep(const btConvexShape& shape, const btTransform& from, const btTransform& to,
               btCollisionWorld::ConvexResultCallback& cb) const;
    /// `btCollisionWorld::rayTest` over the gathered leaves, boxes cast in closed form.
    void ray(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& cb) const;
    /// `btCollisionWorld::contactTest` of `self` at its current transform over the gathered leaves.
    void contact(btCollisionWorld& world, btCollisionObject& self, btCollisionWorld::ContactResultCallback& cb) const;

private:
    template <class Keep>
    struct Collector : btBroadphaseAabbCallback
    {
        Collector(std::vector<Leaf>& out, const Keep& k) : found(out), keep(k) {}

        bool process(const btBroadphaseProxy* proxy) override
        {
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (keep(object))
            {
                found.push_back({object, static_cast<const btDbvtProxy*>(proxy)->leaf->volume});
            }
            return true;
        }

        std::vector<Leaf>& found;
        const Keep& keep;
    };

    std::vector<Leaf> leaves_;
    btVector3 min_{0, 0, 0};
    btVector3 max_{0, 0, 0};
    bool gathered_ = false;
};

} // namespace platform::physics
