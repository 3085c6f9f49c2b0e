// A busy physics world that has seen each of its situations once steps without allocating: movers walking in and
// out of each other and through a pickup, a rocket handed out again and again, bodies falling asleep and woken.
#include "base/log.h"
#include "platform/physics.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace platform
{
namespace
{

constexpr float dt = 0.02f;

struct Busy
{
    Busy()
    {
        world.create_collider({.shape = Shape::box({30, 0.5f, 30}), .position = {0, -0.5f, 0}});
        world.create_collider({.shape = Shape::box({0.5f, 0.5f, 0.5f}), .position = {0, 0.5f, 0}, .trigger = true});
        // Two pairs of characters starting inside each other.
        for (int i = 0; i < 4; ++i)
            movers[std::size_t(i)] = world.create_mover({.position = {float(i / 2) * 0.3f - 3, 1.05f, 0}});
        for (int i = 0; i < 3; ++i)
        {
            balls[std::size_t(i)] = world.create_body({.position = {float(i) * 2 + 4, 0.5f, 4}, .sleep_time = 0.3f});
            world.create_collider({.shape = Shape::sphere(0.5f), .body = balls[std::size_t(i)]});
        }
        rocket = world.create_body({.kinematic = true, .use_gravity = false});
        head = world.create_collider({.shape = Shape::sphere(0.15f), .body = rocket, .trigger = true});
        drop = world.create_collider({.shape = Shape::sphere(0.3f), .position = {0, 0.3f, 6}, .trigger = true});
    }

    /// One game frame; frame numbers repeat their pattern every 240.
    void frame(int f)
    {
        const int t = f % 240;
        const float dir = t < 120 ? 1.0f : -1.0f;
        for (std::size_t i = 0; i < movers.size(); ++i)
            world.simple_move(movers[i], {dir * 3, 0, i % 2 ? 0.5f : -0.5f}, dt);
        // The rocket flies for a second, is switched off, and is handed out again from the start.
        if (t == 60 || t == 180)
            world.set_enabled(head, false);
        if (t == 0 || t == 120)
        {
            world.set_body_pose(rocket, {-6, 1, -2}, Quat::identity());
            world.set_enabled(head, true);
        }
        world.set_kinematic_target(rocket, {-6 + 0.3f * float(t % 120), 1, -2}, Quat::identity());
        // A money drop picked up and dropped again somewhere else.
        if (t == 30)
            world.set_enabled(drop, false);
        if (t == 90)
        {
            world.set_collider_pose(drop, {float(f % 7), 0.3f, 6}, Quat::identity());
            world.set_enabled(drop, true);
        }
        // Balls settle, fall asleep and are kicked awake again.
        if (t == 200)
            for (BodyId b : balls)
                world.apply_impulse(b, {0, 3, 0});
        world.step(dt);
        (void)world.raycast({-3, 1, 0}, {1, 0, 0}, 20);
        (void)world.overlap_sphere({0, 0.5f, 0}, 2);
    }

    Log log;
    PhysicsWorld world{log};
    std::array<MoverId, 4> movers{};
    std::array<BodyId, 3> balls{};
    BodyId rocket{};
    ColliderId head{};
    ColliderId drop{};
};

TEST(PhysicsAllocations, ASteadyBusyWorldStepsWithoutAllocating)
{
    Busy b;
    // Twice through every situation: arrays and pools have grown to what it needs.
    for (int f = 0; f < 440; ++f)
        b.frame(f);
    ASSERT_TRUE(b.world.is_sleeping(b.balls[0]) || b.world.is_sleeping(b.balls[1]) ||
                b.world.is_sleeping(b.balls[2]))
        << "the balls rest between kicks";
    for (int f = 440; f < 480; ++f)
        b.frame(f);

    long before = test::allocation_count();
    for (int f = 480; f < 480 + 3 * 240; ++f)
        b.frame(f);
    EXPECT_EQ(test::allocation_count() - before, 0)
        << "allocations in 720 steady frames (malloc counted: " << test::allocation_counter_sees_malloc << ")";
}

} // namespace
} // namespace platform
