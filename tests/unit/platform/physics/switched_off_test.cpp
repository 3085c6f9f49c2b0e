// Colliders switched off and on again, as pooled rockets and pickups are: nothing meets them while off, and once
// on they meet exactly what their place and layer say, with nothing left over from before.
#include "base/log.h"
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform
{
namespace
{

// The tests here build a world, switch colliders off with set_enabled, move, relayer or remove
// things meanwhile, and then check what the world still meets. Rays, sweeps and overlaps are asked
// straight after a switch, with no step between, so switching has to reach queries at once.
// Trigger contacts and falling bodies are checked only after steps, since a step produces them.
// The trigger list holds just the contacts begun in the latest step, which is why it is read after
// each step of interest.
constexpr float dt = 0.02f;
const Vec3 far_away{0, 0, 50};

struct Scene
{
    Scene()
    {
        world.add_layer("players");
        // Only the items index is kept; a test that needs the players layer looks it up by name.
        items = *world.add_layer("items");
    }

    void run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            world.step(dt);
    }

    /// Steps once; the trigger contacts that began.
    std::vector<TriggerContact> step()
    {
        world.step(dt);
        auto span = world.trigger_contacts();
        // The contacts are copied into a vector, so a result does not depend on what the next step
        // does to the world's list.
        return {span.begin(), span.end()};
    }

    Log log;
    // Members are built in this order and destroyed in reverse, so the log exists for the whole
    // life of the world that is handed it.
    PhysicsWorld world{log};
    Layer items = default_layer;
};

TEST(PhysicsSwitchedOff, AFloorSwitchedOffIsPassedByAndMeetsWhatItsNewPlaceSays)
{
    Scene s;
    // Box sizes are half extents: the centre at -0.5 plus 0.5 puts the top of the floor at y = 0.
    ColliderId floor = s.world.create_collider({.shape = Shape::box({5, 0.5f, 5}), .position = {0, -0.5f, 0}});
    // Long enough at rest for the broadphase to count it among the fixed proxies.
    s.run(5);
    ASSERT_TRUE(s.world.raycast({0, 5, 0}, {0, -1, 0}, 20));

    ASSERT_TRUE(s.world.set_enabled(floor, false));
    EXPECT_FALSE(s.world.raycast({0, 5, 0}, {0, -1, 0}, 20)) << "a ray passes through it";
    EXPECT_FALSE(s.world.sphere_cast({0, 5, 0}, 0.3f, {0, -1, 0}, 20)) << "so does a sweep";
    EXPECT_TRUE(s.world.overlap_sphere({0, -0.5f, 0}, 1).empty());
    BodyId ball = s.world.create_body({.position = {0, 2, 0}});
    s.world.create_collider({.shape = Shape::sphere(0.5f), .body = ball});
    MoverId mover = s.world.create_mover({.position = {3, 1.1f, 0}});
    // Fifty steps of 0.02 s make one second, in which the ball must drop more than 4 m from y = 2.
    // The mover is given no velocity, so its drop from 1.1 is not of its own asking.
    for (int i = 0; i < 50; ++i)
    {
        s.world.simple_move(mover, {}, dt);
        s.world.step(dt);
    }
    EXPECT_LT(s.world.body_position(ball).y, -2) << "the ball fell through";
    EXPECT_LT(s.world.mover_position(mover).y, 1) << "the mover does not stand on it either";
    EXPECT_FALSE(s.world.is_grounded(mover));

    // Put back lower down, as a pool hands out a copy somewhere else.
    ASSERT_TRUE(s.world.set_collider_pose(floor, {0, -20.5f, 0}, Quat::identity()));
    ASSERT_TRUE(s.world.set_enabled(floor, true));
    // The ray at x = 2, z = 2 passes beside both the ball at x = 0 and the mover at x = 3, so the
    // floor is what it can find. Its top is now at -20.5 + 0.5 = -20.
    auto hit = s.world.raycast({2, 5, 2}, {0, -1, 0}, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, floor);
    EXPECT_NEAR(hit->point.y, -20, 1e-3f) << "found where it is now, not where it was";
    EXPECT_TRUE(s.world.overlap_sphere({0, -0.5f, 0}, 1).empty());
    s.run(200);
    // At rest the ball's centre is its radius above the top: -20 + 0.5 = -19.5.
    EXPECT_NEAR(s.world.body_position(ball).y, -19.5f, 0.05f) << "the ball lands on it";
}

TEST(PhysicsSwitchedOff, ALayerChangedWhileOffCountsOnceOn)
{
    Scene s;
    Layer players = *s.world.layer_index("players");
    // The floor starts on the default layer, so this does not yet keep the ball off it; it matters
    // once the floor moves to items.
    s.world.set_layers_collide(players, s.items, false);
    ColliderId floor = s.world.create_collider({.shape = Shape::box({5, 0.5f, 5}), .position = {0, -0.5f, 0}});
    BodyId ball = s.world.create_body({.position = {0, 1, 0}});
    s.world.create_collider({.shape = Shape::sphere(0.5f), .body = ball, .layer = players});
    s.run(50);
    ASSERT_NEAR(s.world.body_position(ball).y, 0.5f, 0.05f);

    s.world.set_enabled(floor, false);
    // The ball is already resting on the floor, so the change must also end a contact that was
    // made under the old layer.
    s.world.set_collider_layer(floor, s.items);
    s.world.set_enabled(floor, true);
    s.run(50);
    EXPECT_LT(s.world.body_position(ball).y, -1) << "items no longer meet players";
    // The ball is itself on the players layer, so the ray runs beside it at x = 2, z = 2; through
    // the centre it could hit the ball instead of testing the floor.
    EXPECT_FALSE(s.world.raycast({2, 5, 2}, {0, -1, 0}, 20, LayerMask::of(players)));
    EXPECT_TRUE(s.world.raycast({2, 5, 2}, {0, -1, 0}, 20, LayerMask::of(s.items)));
}

TEST(PhysicsSwitchedOff, APickupSwitchedOffReportsNothingAndIsEnteredAfreshOnceOn)
{
    Scene s;
    ColliderId pickup = s.world.create_collider(
        {.shape = Shape::box({0.5f, 0.5f, 0.5f}), .layer = s.items, .trigger = true, .user = 1});
    BodyId visitor = s.world.create_body({.position = {}, .kinematic = true});
    ColliderId visitor_collider = s.world.create_collider({.shape = Shape::sphere(0.5f), .body = visitor});
    ASSERT_EQ(s.step().size(), 1u);
    s.run(5);

    s.world.set_enabled(pickup, false);
    // Leaving, coming back and shifting inside: with the pickup on, the second of these would be a
    // new entry.
    for (Vec3 at : {far_away, Vec3{}, Vec3{0.2f, 0, 0}})
    {
        s.world.set_body_pose(visitor, at, Quat::identity());
        EXPECT_TRUE(s.step().empty()) << "nothing enters a switched-off trigger";
    }
    // The last argument lets triggers be found as well, so a pickup still present would make the
    // count two.
    EXPECT_TRUE(s.world.overlap_sphere({}, 0.5f, LayerMask::all(), true).size() == 1u) << "only the visitor";

    // On again elsewhere: the visitor where the pickup was meets nothing, then enters where it is now, once.
    s.world.set_collider_pose(pickup, {10, 0, 0}, Quat::identity());
    s.world.set_enabled(pickup, true);
    EXPECT_TRUE(s.step().empty());
    // The pickup now spans x from 9.5 to 10.5, so a ball of radius 0.5 centred at 10.5 overlaps
    // it.
    s.world.set_body_pose(visitor, {10.5f, 0, 0}, Quat::identity());
    auto entered = s.step();
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].trigger, pickup);
    EXPECT_EQ(entered[0].other, visitor_collider);
    EXPECT_TRUE(s.step().empty()) << "still inside";

    // Off and on again in place: the one inside enters afresh.
    s.world.set_enabled(pickup, false);
    EXPECT_TRUE(s.step().empty());
    s.world.set_enabled(pickup, true);
    EXPECT_EQ(s.step().size(), 1u);
}

TEST(PhysicsSwitchedOff, ARocketSwitchedOffAndPlacedElsewhereStartsThereWithoutVelocity)
{
    Scene s;
    ColliderId wall = s.world.create_collider({.shape = Shape::box({0.5f, 2, 2}), .position = {5, 0, 0}, .user = 7});
    BodyId rocket = s.world.create_body({.position = {}, .kinematic = true, .use_gravity = false});
    ColliderId head = s.world.create_collider({.shape = Shape::sphere(0.15f), .body = rocket, .trigger = true});
    // The wall's near face is at x = 4.5 and the head's radius is 0.15, so the touch comes at the
    // 22nd target, 4.4. The loop stops right there because one more step would replace the list
    // that is checked next.
    for (int i = 1; i <= 40 && s.world.trigger_contacts().empty(); ++i)
    {
        s.world.set_kinematic_target(rocket, {0.2f * float(i), 0, 0}, Quat::identity());
        s.world.step(dt);
    }
    ASSERT_EQ(s.world.trigger_contacts().size(), 1u) << "it flew into the wall";

    s.world.set_enabled(head, false);
    EXPECT_FALSE(s.world.raycast({5, 0, -3}, {0, 0, 1}, 10, LayerMask::all(), true) &&
                 s.world.raycast({5, 0, -3}, {0, 0, 1}, 10, LayerMask::all(), true)->collider == head);
    s.world.set_body_pose(rocket, {0, 0, 20}, Quat::identity());
    EXPECT_TRUE(s.step().empty());

    s.world.set_enabled(head, true);
    auto hit = s.world.raycast({0, 0, 15}, {0, 0, 1}, 10, LayerMask::all(), true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, head);
    EXPECT_TRUE(s.step().empty()) << "nothing from where it was";
    EXPECT_NEAR(s.world.body_position(rocket).z, 20, 1e-4f);
    // The targets moved the rocket 0.2 m per 0.02 s step, which is 10 m/s along x; neither that
    // nor the jump itself may remain as velocity.
    EXPECT_NEAR(s.world.linear_velocity(rocket).x, 0, 1e-4f) << "no velocity out of the jump";
    s.world.set_body_pose(rocket, {5, 0, 1}, Quat::identity());
    auto entered = s.step();
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].other, wall);
}

TEST(PhysicsSwitchedOff, RemovedOrDestroyedWhileOff)
{
    Scene s;
    BodyId rocket = s.world.create_body({.kinematic = true});
    ColliderId head = s.world.create_collider({.shape = Shape::sphere(0.15f), .body = rocket, .trigger = true});
    ColliderId box = s.world.create_collider({.shape = Shape::box({1, 1, 1}), .position = {4, 0, 0}});
    ColliderId kept = s.world.create_collider({.shape = Shape::box({1, 1, 1}), .position = {-4, 0, 0}});
    s.run(3);
    s.world.set_enabled(head, false);
    s.world.set_enabled(box, false);
    s.world.set_enabled(kept, false);
    s.run(3);
    // Removing the body takes its collider along even though it is off, as the validity check on
    // `head` shows.
    EXPECT_TRUE(s.world.remove_body(rocket));
    EXPECT_TRUE(s.world.remove_collider(box));
    EXPECT_FALSE(s.world.is_valid(head));
    // A switched-off collider still counts: the one left is `kept`.
    EXPECT_EQ(s.world.collider_count(), 1u);
    s.run(3);
    // The ray runs along +x through the places of both removed colliders; `kept` lies behind it at
    // x = -4.
    EXPECT_FALSE(s.world.raycast({0, 0, 0}, {1, 0, 0}, 10, LayerMask::all(), true));
    // `kept` is still off when the world goes.
}

} // namespace
} // namespace platform
