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

/// A crowd of the room's size in the world, as one island: bodies tied in a ring, contact lists between
/// neighbours, beside the stand-in broadphase. Leaving, it takes all of it out and gives the world its broadphase
/// back.
class Crowd
{
public:
    Crowd(btDiscreteDynamicsWorld& world, const Headroom& room)
        : world_(world), broadphase_(world.getBroadphase()), none_(static_cast<std::size_t>(room.bodies))
    {
        const std::size_t count = static_cast<std::size_t>(room.bodies);
        world_.setBroadphase(&none_);
        bodies_.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &shape_, btVector3(0.1f, 0.1f, 0.1f));
            bodies_.push_back(std::make_unique<btRigidBody>(info));
            world_.addRigidBody(bodies_.back().get());
        }
        if (count < 2)
            return;
        ties_.reserve(static_cast<std::size_t>(room.joints));
        for (std::size_t i = 0; i < static_cast<std::size_t>(room.joints); ++i)
        {
            ties_.push_back(std::make_unique<Tie>(*bodies_[i % count], *bodies_[(i + 1) % count]));
            world_.addConstraint(ties_.back().get(), false);
        }
        btDispatcher& dispatcher = *world_.getDispatcher();
        manifolds_.reserve(static_cast<std::size_t>(room.contacts));
        for (std::size_t i = 0; i < static_cast<std::size_t>(room.contacts); ++i)
            manifolds_.push_back(dispatcher.getNewManifold(bodies_[i % count].get(), bodies_[(i + 1) % count].get()));
    }

    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    ~Crowd()
    {
        // Newest first: each is then the last of its list, taken off without moving another.
        for (auto it = manifolds_.rbegin(); it != manifolds_.rend(); ++it)
            world_.getDispatcher()->releaseManifold(*it);
        for (auto it = ties_.rbegin(); it != ties_.rend(); ++it)
            world_.removeConstraint(it->get());
        for (auto it = bodies_.rbegin(); it != bodies_.rend(); ++it)
            world_.removeRigidBody(it->get());
        world_.setBroadphase(broadphase_);
    }

private:
    btDiscreteDynamicsWorld& world_;
    btBroadphaseInterface* broadphase_;
    NoBroadphase none_;
    btSphereShape shape_{0.5f};
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    std::vector<std::unique_ptr<Tie>> ties_;
    std::vector<btPersistentManifold*> manifolds_;
};

} // namespace

void DynamicsWorld::make_room(const Headroom& room)
{
    // The island manager, its solver callback and the dispatcher keep their lists private and grow them only while
    // they build and solve islands; so a crowd of the room's size is put through them once. The lists keep their
    // size when the crowd leaves.
    assert(m_collisionObjects.size() == 0 && m_constraints.size() == 0 && m_dispatcher1->getNumManifolds() == 0);
    {
        const Crowd crowd(*this, room);
        calculateSimulationIslands();
        solveConstraints(getSolverInfo());
    }
    m_predictiveManifolds.reserve(room.predictive_contacts);
}

} // namespace platform::physics
