// Contacts of round shapes (capsules, balls) with boxes: they come to rest on a box where their surfaces meet,
// whichever of the two was made first, and a limb sunk into a box is pushed out through its nearest face.
#include "base/log.h"
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace platform
{
namespace
{

constexpr float dt = 0.02f;
constexpr float pi = 3.14159265f;

struct Case
{
    const char* name;
    Shape shape;
    Quat rotation;
    float start_y;
    float rest_y; // the body's centre at rest on a floor whose top is y = 0
};

const Quat lying = Quat::angle_axis(pi / 2, {0, 0, 1}); // a capsule's axis along x

const Case cases[] = {
    {"a limb dropped flat", Shape::capsule(0.08f, 0.7f), lying, 0.5f, 0.08f},
    {"a limb dropped tilted", Shape::capsule(0.08f, 0.7f), Quat::angle_axis(1.2f, {0, 0, 1}), 0.6f, 0.08f},
    {"a head dropped", Shape::sphere(0.13f), Quat::identity(), 0.5f, 0.13f},
    {"a limb sunk into the floor", Shape::capsule(0.08f, 0.7f), lying, -0.12f, 0.08f},
    {"a head sunk into the floor", Shape::sphere(0.13f), Quat::identity(), -0.2f, 0.13f},
};

TEST(PhysicsContacts, RoundShapesRestOnABoxWhereTheirSurfacesMeet)
{
    for (const Case& c : cases)
        for (bool floor_first : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (floor_first ? ", floor made first" : ", floor made last"));
            Log log;
            PhysicsWorld world{log};
            auto make_floor = [&] {
                world.create_collider({.shape = Shape::box({5, 0.5f, 5}), .position = {0, -0.5f, 0}});
            };
            if (floor_first)
                make_floor();
            BodyId b = world.create_body({.position = {0, c.start_y, 0}, .rotation = c.rotation});
            world.create_collider({.shape = c.shape, .body = b});
            if (!floor_first)
                make_floor();
            for (int i = 0; i < 200; ++i)
                world.step(dt);
            Vec3 at = world.body_position(b);
            EXPECT_NEAR(at.y, c.rest_y, 0.02f);
            EXPECT_NEAR(at.x, 0, 0.3f) << "it does not shoot off";
            EXPECT_LT(std::abs(world.linear_velocity(b).y), 0.05f) << "it neither bounces nor sinks";
            if (c.shape.kind == ShapeKind::capsule)
            {
                Vec3 axis = rotate(world.body_rotation(b), {0, 1, 0});
                EXPECT_LT(std::abs(axis.y), 0.05f) << "a limb ends up lying on the floor";
            }
        }
}

TEST(PhysicsContacts, ABoxBoneIsPushedByACapsuleThatWalksIntoIt)
{
    // A dead body's box bone on the floor; a living character's capsule (placed by the game) walks through it.
    Log log;
    PhysicsWorld world{log};
    world.create_collider({.shape = Shape::box({5, 0.5f, 5}), .position = {0, -0.5f, 0}});
    BodyId bone = world.create_body({.position = {0, 0.1f, 0}});
    world.create_collider({.shape = Shape::box({0.17f, 0.1f, 0.1f}), .body = bone});
    ColliderId walker = world.create_collider({.shape = Shape::capsule(0.4f, 1.8f), .position = {-2, 0.9f, 0}});
    for (int i = 0; i < 50; ++i)
        world.step(dt);
    ASSERT_NEAR(world.body_position(bone).x, 0, 0.01f);
    for (int i = 0; i <= 40; ++i)
    {
        world.set_collider_pose(walker, {-2 + 0.05f * float(i), 0.9f, 0}, Quat::identity());
        world.step(dt);
    }
    EXPECT_GT(world.body_position(bone).x, 0.15f) << "the capsule, now at x = 0, pushed the bone ahead of it";
    EXPECT_GT(world.body_position(bone).y, 0.0f) << "and not through the floor";
}

} // namespace
} // namespace platform
