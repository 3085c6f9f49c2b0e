// Room taken up front in Bullet's lists: a pre-grown pair cache still adds, finds and removes its pairs, and a world
// given room moves exactly as one without, but meets a crowd without growing its lists.
#include "headroom.h"
#include "pair_cache.h"
#include "solver.h"
#include "world_impl.h"

#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace platform::physics
{
namespace
{

struct PairCase
{
    int room;
    /// Pairs added after growing, all at once; then every other one is removed.
    int pairs;
};

// Within the room, exactly at it, and past it (the cache must still grow and rehash what it holds).
const PairCase pair_cases[] = {{1, 1}, {100, 100}, {1024, 1024}, {1024, 700}, {64, 300}};

TEST(PairCacheRoom, APreGrownCacheAddsFindsAndRemovesPairsAsBefore)
{
    for (const PairCase& c : pair_cases)
    {
        SCOPED_TRACE(testing::Message() << "room " << c.room << ", pairs " << c.pairs);
        btHashedOverlappingPairCache cache;
        grow_pair_cache(cache, c.room);
        ASSERT_EQ(cache.getNumOverlappingPairs(), 0);
        const int capacity = cache.getOverlappingPairArray().capacity();
        ASSERT_GE(capacity, c.room);

        // Ids as a broadphase gives them, some equal to the placeholders' and some not.
        std::vector<btBroadphaseProxy> proxies(static_cast<std::size_t>(c.pairs) + 1);
        for (std::size_t i = 0; i < proxies.size(); ++i)
        {
            proxies[i].m_uniqueId = static_cast<int>(i) + 1;
            proxies[i].m_collisionFilterGroup = btBroadphaseProxy::DefaultFilter;
            proxies[i].m_collisionFilterMask = btBroadphaseProxy::AllFilter;
        }
        // A chain: proxy i with proxy i + 1, given in both orders.
        auto pair = [&](int i) {
            btBroadphaseProxy* a = &proxies[static_cast<std::size_t>(i)];
            btBroadphaseProxy* b = &proxies[static_cast<std::size_t>(i) + 1];
            return i % 2 ? std::pair{b, a} : std::pair{a, b};
        };
        for (int i = 0; i < c.pairs; ++i)
            ASSERT_NE(cache.addOverlappingPair(pair(i).first, pair(i).second), nullptr);
        EXPECT_EQ(cache.getNumOverlappingPairs(), c.pairs);
        if (c.pairs <= c.room)
        {
            EXPECT_EQ(cache.getOverlappingPairArray().capacity(), capacity) << "grew within its room";
        }
        for (int i = 0; i < c.pairs; ++i)
            EXPECT_NE(cache.findPair(pair(i).second, pair(i).first), nullptr) << "pair " << i;

        for (int i = 0; i < c.pairs; i += 2)
            cache.removeOverlappingPair(pair(i).first, pair(i).second, nullptr);
        EXPECT_EQ(cache.getNumOverlappingPairs(), c.pairs / 2);
        for (int i = 0; i < c.pairs; ++i)
            EXPECT_EQ(cache.findPair(pair(i).first, pair(i).second) != nullptr, i % 2 == 1) << "pair " << i;
        // Never paired: the placeholders left nothing behind.
        EXPECT_EQ(cache.findPair(&proxies[0], &proxies.back()), nullptr);
    }
}

/// Bullet's world as the physics world builds it, with or without the room.
struct Stack
{
    explicit Stack(bool room)
    {
        if (room)
        {
            world.make_room(Headroom{});
            grow_pair_cache(pairs, Headroom{}.contacts);
        }
        world.setGravity(btVector3(0, -9.81f, 0));
    }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack()
    {
        for (auto& j : joints)
            world.removeConstraint(j.get());
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }

    /// A floor, then chains of balls joined end to end, dropped in a heap onto it.
    void add_heap(int chains, int links)
    {
        add_body(0, &floor, btVector3(0, -0.5f, 0));
        for (int c = 0; c < chains; ++c)
            for (int l = 0; l < links; ++l)
            {
                btRigidBody& b = add_body(1, &ball, btVector3(0.3f * float(c % 3), 1 + 0.9f * float(c) + 0.1f,
                                                              0.3f * float(l) + 0.1f * float(c)));
                if (l > 0)
                {
                    auto joint = std::make_unique<btPoint2PointConstraint>(*bodies[bodies.size() - 2], b,
                                                                           btVector3(0, 0, 0.15f),
                                                                           btVector3(0, 0, -0.15f));
                    world.addConstraint(joint.get(), true);
                    joints.push_back(std::move(joint));
                }
            }
    }

    btRigidBody& add_body(btScalar mass, btCollisionShape* shape, const btVector3& at)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return *bodies.back();
    }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btHashedOverlappingPairCache pairs;
    btDbvtBroadphase broadphase{&pairs};
    Solver solver;
    DynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape floor{btVector3(20, 0.5f, 20)};
    btSphereShape ball{0.2f};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;
};

TEST(WorldRoom, AWorldGivenRoomIsLeftEmptyAndMovesExactlyAsOneWithout)
{
    Stack plain(false);
    Stack roomy(true);
    EXPECT_EQ(roomy.world.getNumCollisionObjects(), 0);
    EXPECT_EQ(roomy.world.getNumConstraints(), 0);
    EXPECT_EQ(roomy.dispatcher.getNumManifolds(), 0);
    EXPECT_EQ(roomy.pairs.getNumOverlappingPairs(), 0);
    plain.add_heap(8, 6);
    roomy.add_heap(8, 6);
    // The crowd never reached the real broadphase: its proxies are numbered as in a fresh world.
    EXPECT_EQ(roomy.bodies.front()->getBroadphaseHandle()->m_uniqueId,
              plain.bodies.front()->getBroadphaseHandle()->m_uniqueId);
    for (int step = 0; step < 180; ++step)
    {
        plain.world.stepSimulation(1.0f / 60, 0, 1.0f / 60);
        roomy.world.stepSimulation(1.0f / 60, 0, 1.0f / 60);
        ASSERT_EQ(roomy.dispatcher.getNumManifolds(), plain.dispatcher.getNumManifolds()) << "step " << step;
        for (std::size_t i = 0; i < plain.bodies.size(); ++i)
        {
            const btVector3 a = plain.bodies[i]->getWorldTransform().getOrigin();
            const btVector3 b = roomy.bodies[i]->getWorldTransform().getOrigin();
            ASSERT_TRUE(a == b) << "body " << i << " at step " << step;
        }
    }
    EXPECT_GT(plain.dispatcher.getNumManifolds(), 40) << "the heap is crowded";
}

TEST(WorldRoomAllocations, AHeapLandingInAWorldGivenRoomAllocatesNothing)
{
    if (!test::allocation_counter_sees_malloc)
        GTEST_SKIP() << "the allocation counter sees malloc only without a sanitizer (a Release build)";
    // Without the room the same heap allocates as it lands: the count below can fail.
    for (bool room : {false, true})
    {
        SCOPED_TRACE(room ? "with room" : "without room");
        Stack stack(room);
        stack.add_heap(8, 6);
        // The first step's broadphase walk takes its own stack once, in any world.
        stack.world.stepSimulation(1.0f / 60, 0, 1.0f / 60);
        const long before = test::allocation_count();
        for (int step = 0; step < 180; ++step)
            stack.world.stepSimulation(1.0f / 60, 0, 1.0f / 60);
        const long allocations = test::allocation_count() - before;
        if (room)
            EXPECT_EQ(allocations, 0);
        else
            EXPECT_GT(allocations, 0);
    }
}

} // namespace
} // namespace platform::physics
