// Room for a full room's fight in the dynamics world's island and contact lists, taken once as the world is made.
#include "world_impl.h"

#include <cassert>
#include <memory>
#include <vector>

namespace platform::physics
{

namespace
{

/// A joint without rows: it only ties two bodies into one island, and costs the solver nothing.
class Tie : public btTypedConstraint
{
public:
    // No type of Bullet's own, so nothing that draws or saves joints takes it for one.
    Tie(btRigidBody& a, btRigidBody& b) : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b) {}

    void getInfo1(btConstraintInfo1* info) override
    {
        info->m_numConstraintRows = 0;
        info->nub = 0;
    }
    void getInfo2(btConstraintInfo2*) override {}
    void setParam(int, btScalar, int) override {}
    [[nodiscard]] btScalar getParam(int, int) const override { return 0; }
};

/// Stands in for the world's broadphase while the crowd is in: hands out proxies and pairs nothing, so the real
/// one never sees the crowd (its tree, ids and pairs stay as they were) and the crowd costs no tree work.
class NoBroadphase : public btBroadphaseInterface
{
public:
    explicit NoBroadphase(std::size_t count) : proxies_(count) {}

    btBroadphaseProxy* createProxy(const btVector3& lo, const btVector3& hi, int, void* owner, int group, int mask,
                                   btDispatcher*) override
    {
        assert(used_ < proxies_.size());
        btBroadphaseProxy& p = proxies_[used_++];
        p = btBroadphaseProxy(lo, hi, owner, group, mask);
        p.m_uniqueId = static_cast<int>(used_);
        return &p;
    }
    void destroyProxy(btBroadphaseProxy*, btDispatcher*) override {}
    void setAabb(btBroadphaseProxy* p, const btVector3& lo, const btVector3& hi, btDispatcher*) override
    {
        p->m_aabbMin = lo;
        p->m_aabbMax = hi;
    }
    void getAabb(btBroadphaseProxy* p, btVector3& lo, btVector3& hi) const override
    {
        lo = p->m_aabbMin;
        hi = p->m_aabbMax;
    }
    void rayTest(const btVector3&, const btVector3&, btBroadphaseRayCallback&, const btVector3&,
                 const btVector3&) override
    {
    }
    void aabbTest(const btVector3&, const btVector3&, btBroadphaseAabbCallback&) override {}
    void calculateOverlappingPairs(btDispatcher*) override {}
    btOverlappingPairCache* getOverlappingPairCache() override { return &pairs_; }
    [[nodiscard]] const btOverlappingPairCache* getOverlappingPairCache() const override { return &pairs_; }
    void getBroadphaseAabb(btVector3& lo, btVector3& hi) const override
    {
        lo = btVector3(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
        hi = btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    }
    void printStats() override {}

private:
    std::vector<btBroadphaseProxy> proxies_;
    std::size_t used_ = 0;
    btNullPairCache pairs_;
};

} // namespace

void DynamicsWorld::make_room(const Headroom& room)
{
    // The island manager, its solver callback and the dispatcher keep their lists private and grow them only while
    // they build and solve islands; so a crowd of the room's size is put through them once, as one island. The
    // lists keep their size when the crowd leaves.
    assert(m_collisionObjects.size() == 0 && m_constraints.size() == 0 && m_dispatcher1->getNumManifolds() == 0);
    const std::size_t count = static_cast<std::size_t>(room.bodies);
    btBroadphaseInterface* broadphase = getBroadphase();
    NoBroadphase none(count);
    setBroadphase(&none);
    btSphereShape shape(0.5f);
    std::vector<std::unique_ptr<btRigidBody>> crowd;
    crowd.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &shape, btVector3(0.1f, 0.1f, 0.1f));
        crowd.push_back(std::make_unique<btRigidBody>(info));
        addRigidBody(crowd.back().get());
    }
    std::vector<std::unique_ptr<Tie>> ties;
    ties.reserve(static_cast<std::size_t>(room.joints));
    for (std::size_t i = 0; i < static_cast<std::size_t>(room.joints) && count > 1; ++i)
    {
        ties.push_back(std::make_unique<Tie>(*crowd[i % count], *crowd[(i + 1) % count]));
        addConstraint(ties.back().get(), false);
    }
    std::vector<btPersistentManifold*> manifolds;
    manifolds.reserve(static_cast<std::size_t>(room.contacts));
    for (std::size_t i = 0; i < static_cast<std::size_t>(room.contacts) && count > 1; ++i)
        manifolds.push_back(m_dispatcher1->getNewManifold(crowd[i % count].get(), crowd[(i + 1) % count].get()));

    calculateSimulationIslands();
    solveConstraints(getSolverInfo());

    for (auto it = manifolds.rbegin(); it != manifolds.rend(); ++it)
        m_dispatcher1->releaseManifold(*it);
    for (auto it = ties.rbegin(); it != ties.rend(); ++it)
        removeConstraint(it->get());
    for (auto it = crowd.rbegin(); it != crowd.rend(); ++it)
        removeRigidBody(it->get());
    setBroadphase(broadphase);
    m_predictiveManifolds.reserve(room.predictive_contacts);
}

} // namespace platform::physics
