// Contacts of a capsule or a ball with a box in closed form, for the dynamics world's pairs: a dead body's limbs
// and head on the level's boxes, and its box bones against the living characters' capsules.
#pragma once

#include <btBulletDynamicsCommon.h>

namespace platform::physics
{

/// The closest or deepest contacts of a segment swept by a ball (radius `radius`, ends `a` and `b`, both in the
/// box's frame) with a box of half extents `half` centred on the origin. Each is a normal from the box towards
/// the segment, the point on the box's surface, and the signed distance of the surfaces (negative inside).
struct RoundBoxContact
{
    btVector3 normal;
    btVector3 on_box;
    btScalar distance = 0;
};

/// Up to three contacts (the closest point, and either end when it is near too), those under `max_distance`
/// only. Returns how many were written.
int round_box_contacts(const btVector3& a, const btVector3& b, btScalar radius, const btVector3& half,
                       btScalar max_distance, RoundBoxContact (&out)[3]);

/// Bullet's collision algorithm over round_box_contacts, for capsule-box and sphere-box pairs. Bullet's general
/// convex pair (GJK, and EPA once the cores overlap) costs several times more for the same contact.
class RoundBoxAlgorithm : public btActivatingCollisionAlgorithm
{
public:
    RoundBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                      const btCollisionObjectWrapper* body1, bool swapped);
    ~RoundBoxAlgorithm() override;
    RoundBoxAlgorithm(const RoundBoxAlgorithm&) = delete;
    RoundBoxAlgorithm& operator=(const RoundBoxAlgorithm&) = delete;

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override;
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override
    {
        if (manifold_ && own_manifold_)
            manifolds.push_back(manifold_);
    }

    /// Makes the algorithm for a pair; `swapped` when the box comes first.
    struct CreateFunc : btCollisionAlgorithmCreateFunc
    {
        explicit CreateFunc(bool box_first) { m_swapped = box_first; }
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1) override;
    };

private:
    btPersistentManifold* manifold_ = nullptr;
    bool own_manifold_ = false;
    bool swapped_ = false;
};

} // namespace platform::physics
