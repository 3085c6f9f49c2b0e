// Rigid bodies and joints: falling, the kinematic switch with impulses, kinematic pushes, ragdoll joints, sleeping
// and waking, stale ids.
#include "base/log.h"
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace platform
{
namespace
{

// Fifty steps make a second, so a run of 100 steps covers two seconds.
constexpr float dt = 0.02f;

// The layers the game names, in its order: "players" 1, "items" 2.
PhysicsWorld world_with_layers(Log& log)
{
    PhysicsWorld world{log};
    world.add_layer("players");
    world.add_layer("items");
    return world;
}

// A world with a floor whose top is at y = 0: the box is given by half extents, so 0.5 up from its
// centre at -0.5. The floor's collider names no body and therefore stays where it is put.
struct Scene
{
    Scene()
    {
        floor = world.create_collider({.shape = Shape::box({20, 0.5f, 20}), .position = {0, -0.5f, 0}});
    }

    // The sphere's radius is 0.5, so a ball at rest on the floor has its centre at y = 0.5. Tests
    // that start one at that height set it down without a fall.
    BodyId ball(Vec3 at, bool kinematic = false, float mass = 1, Layer layer = default_layer)
    {
        BodyId b = world.create_body({.position = at, .mass = mass, .kinematic = kinematic});
        world.create_collider({.shape = Shape::sphere(0.5f), .body = b, .layer = layer});
        return b;
    }

    void run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            world.step(dt);
    }

    // Must stay declared before the world: members are built in the order of declaration, and the
    // world's initializer uses the log.
    Log log;
    PhysicsWorld world = world_with_layers(log);
    ColliderId floor;
};

TEST(PhysicsBodies, ADynamicBodyFallsAndRestsOnTheFloor)
{
    Scene s;
    BodyId b = s.ball({0, 3, 0});
    // Ten steps are 0.2 s. With gravity near 9.8 the ball then moves at about 2 m/s and has
    // dropped about 0.2 m, so both bounds below leave ample room.
    s.run(10);
    EXPECT_LT(s.world.body_position(b).y, 2.9f);
    EXPECT_LT(s.world.linear_velocity(b).y, -1.0f);
    // Three seconds in all by now, while a fall of 2.5 m takes less than one; the rest is time to
    // settle.
    s.run(140);
    EXPECT_NEAR(s.world.body_position(b).y, 0.5f, 0.02f);
}

TEST(PhysicsBodies, LayersThatDoNotMeetPassThrough)
{
    Scene s;
    Layer items = *s.world.layer_index("items");
    s.world.set_layers_collide(default_layer, items, false);
    BodyId b = s.ball({0, 3, 0}, false, 1, items);
    s.run(100);
    // The floor box ends at y = -1, so a body below -2 has gone right through it. One that was
    // stopped would be at 0.5.
    EXPECT_LT(s.world.body_position(b).y, -2);
}

TEST(PhysicsBodies, AKinematicBodyTurnedDynamicMovesWithAnImpulse)
{
    Scene s;
    BodyId bone = s.ball({0, 2, 0}, true, 2);
    EXPECT_FALSE(s.world.apply_impulse(bone, {0, 0, 20})) << "kinematic bodies take no impulse";
    s.run(20);
    // Compared exactly, as neither gravity nor the refused impulse may move a kinematic body at
    // all.
    EXPECT_EQ(s.world.body_position(bone), (Vec3{0, 2, 0}));

    ASSERT_TRUE(s.world.set_kinematic(bone, false));
    EXPECT_FALSE(s.world.is_kinematic(bone));
    ASSERT_TRUE(s.world.apply_impulse(bone, {0, 0, 20}));
    // A result of 20 m/s would mean that the impulse refused above had been stored and applied
    // after the switch.
    EXPECT_NEAR(s.world.linear_velocity(bone).z, 10, 1e-3f) << "20 N s on 2 kg";
    s.run(10);
    Vec3 p = s.world.body_position(bone);
    // 10 m/s for ten steps of 0.02 s gives 2 m.
    EXPECT_NEAR(p.z, 2.0f, 0.05f);
    EXPECT_LT(p.y, 2.0f) << "and it falls now";

    ASSERT_TRUE(s.world.set_kinematic(bone, true));
    // Going back to kinematic drops the velocity at once, with no step needed. Without that the
    // body could carry on from its last speed.
    EXPECT_EQ(s.world.linear_velocity(bone), Vec3{});
    Vec3 held = s.world.body_position(bone);
    s.run(10);
    EXPECT_EQ(s.world.body_position(bone), held);
}

TEST(PhysicsBodies, AnImpulseOffCentreSpinsTheBody)
{
    Scene s;
    BodyId b = s.world.create_body({.position = {0, 5, 0}, .use_gravity = false});
    s.world.create_collider({.shape = Shape::box({1, 0.2f, 0.2f}), .body = b});
    // The point is in world space, one metre along x from the body's centre. A push along z there
    // gives a torque about the y axis, with none about x or z.
    ASSERT_TRUE(s.world.apply_impulse_at(b, {0, 0, 1}, {1, 5, 0}));
    s.run(10);
    Quat r = s.world.body_rotation(b);
    // A w of 1 or -1 means no turn, as a quaternion and its negative are the same rotation; hence
    // the absolute values here and below.
    EXPECT_LT(std::abs(r.w), 0.9999f) << "it turned";
    EXPECT_GT(std::abs(r.y), std::abs(r.x) + std::abs(r.z)) << "about y";
    EXPECT_NEAR(s.world.body_position(b).y, 5, 1e-4f) << "no gravity";
}

TEST(PhysicsBodies, KinematicTargetsPushDynamicBodies)
{
    Scene s;
    BodyId ball = s.ball({0, 0.5f, 0});
    BodyId pusher = s.world.create_body({.position = {-2, 0.5f, 0}, .kinematic = true});
    s.world.create_collider({.shape = Shape::box({0.5f, 0.5f, 0.5f}), .body = pusher});
    s.run(5);
    for (int i = 1; i <= 50; ++i)
    {
        // Each target is 0.05 m on from the last and is followed by one step, which makes 2.5 m/s.
        // After 50 of them the pusher is at -2 + 2.5 = 0.5.
        s.world.set_kinematic_target(pusher, {-2 + 0.05f * float(i), 0.5f, 0}, Quat::identity());
        s.world.step(dt);
    }
    EXPECT_NEAR(s.world.body_position(pusher).x, 0.5f, 1e-4f);
    // The pusher's front face ends at x = 1, so a ball ahead of it is centred near 1.5 or beyond.
    // The bound is loose on purpose of contact details.
    EXPECT_GT(s.world.body_position(ball).x, 0.9f);
    EXPECT_FALSE(s.world.set_kinematic_target(ball, {}, {})) << "dynamic bodies are not driven";
}

TEST(PhysicsBodies, TeleportsMoveBodiesAtOnce)
{
    Scene s;
    BodyId b = s.ball({0, 0.5f, 0});
    Quat turn = Quat::angle_axis(1, Vec3::up());
    ASSERT_TRUE(s.world.set_body_pose(b, {3, 4, 5}, turn));
    EXPECT_EQ(s.world.body_position(b), (Vec3{3, 4, 5}));
    EXPECT_NEAR(dot(s.world.body_rotation(b), turn), 1, 1e-5f);
    // No step is run between the teleport and this ray, so it shows that queries see the new pose
    // at once. The ball's top is at 4 + 0.5 = 4.5, which is 5.5 below the ray's start at 10.
    auto hit = s.world.raycast({3, 10, 5}, {0, -1, 0}, 20);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, s.world.body_collider(b));
    EXPECT_NEAR(hit->distance, 5.5f, 1e-3f);
}

TEST(PhysicsBodies, AStaticColliderPlacedByTheGamePushesTheDynamicBodiesItMeets)
{
    // The pairs of a placed collider are looked for among the dynamic bodies only: the list must follow bodies
    // that join the world, turn dynamic, or come back with their collider. A sleeping body must wake for it (a
    // living character walking into a dead one), as nothing static wakes a body in Bullet.
    enum class Became { dynamic_from_the_start, dynamic_from_kinematic, enabled_again, kinematic, asleep };
    for (Became how : {Became::dynamic_from_the_start, Became::dynamic_from_kinematic, Became::enabled_again,
                       Became::kinematic, Became::asleep})
    {
        SCOPED_TRACE(int(how));
        Scene s;
        bool start_kinematic = how == Became::dynamic_from_kinematic;
        // Without gravity the ball floats at y = 5, clear of the floor, so only the paddle can
        // move it. A sleep time of 0.1 s is five steps, while 2 s is a hundred, so in the other
        // cases the ball is still awake when the paddle gets there.
        BodyId b = s.world.create_body(
            {.position = {0, 5, 0}, .kinematic = start_kinematic, .use_gravity = false,
             .sleep_time = how == Became::asleep ? 0.1f : 2.0f});
        ColliderId ball = s.world.create_collider({.shape = Shape::sphere(0.5f), .body = b});
        // Names no body, so it is a static collider that moves only when the test places it.
        ColliderId paddle = s.world.create_collider({.shape = Shape::box({0.5f, 1, 1}), .position = {-3, 5, 0}});
        s.run(2);
        // A first placement, so that whatever the world keeps about its bodies is made before they change.
        s.world.set_collider_pose(paddle, {-3, 5, 0}, Quat::identity());
        if (how == Became::dynamic_from_kinematic)
            s.world.set_kinematic(b, false);
        if (how == Became::kinematic)
            s.world.set_kinematic(b, true);
        if (how == Became::enabled_again)
        {
            s.world.set_enabled(ball, false);
            // One step with the collider off, so the world really runs without the ball before it
            // comes back.
            s.run(1);
            s.world.set_enabled(ball, true);
        }
        if (how == Became::asleep)
        {
            s.run(10);
            // Makes sure the case tests what it says: a ball still awake here would be pushed
            // without having to be woken.
            ASSERT_TRUE(s.world.is_sleeping(b));
        }
        // The paddle's centre goes from x = -3 to 0 and its face from -2.5 to 0.5. It meets the
        // ball's left side, at -0.5, around step 40, and would leave a pushed ball centred near 1.
        for (int i = 1; i <= 60; ++i)
        {
            s.world.set_collider_pose(paddle, {-3 + 0.05f * float(i), 5, 0}, Quat::identity());
            s.world.step(dt);
        }
        if (how == Became::kinematic)
            EXPECT_NEAR(s.world.body_position(b).x, 0, 1e-4f) << "nothing pushes a kinematic body";
        else
            EXPECT_GT(s.world.body_position(b).x, 0.5f) << "the paddle pushed the ball ahead of it";
    }
}

/// Where a point fixed to the body, given in world space at the start, is now.
Vec3 carried(Vec3 point, Vec3 p0, Quat r0, Vec3 p1, Quat r1)
{
    // Undoing the first rotation turns the offset into the body's own frame; the new pose then
    // carries it back to world space. For an elbow at y = 4 on an unturned body at 3.5, the offset
    // is half a metre up, and it follows the body from there.
    return p1 + rotate(r1, rotate(conjugate(r0), point - p0));
}

// The same push is given with and without the joint. The loose run is the control: it shows that
// the forearm would drift more than a metre away, so the small gap in the joined run is the
// joint's doing.
TEST(PhysicsJoints, AJointKeepsTwoBodiesTogether)
{
    for (bool joined : {true, false})
    {
        SCOPED_TRACE(joined ? "joined" : "loose");
        Scene s;
        // A kinematic upper arm with a dynamic forearm hanging from its elbow at y = 4.
        BodyId upper = s.world.create_body({.position = {0, 4.5f, 0}, .kinematic = true});
        s.world.create_collider({.shape = Shape::capsule(0.1f, 1), .body = upper, .group = 1});
        BodyId lower = s.world.create_body({.position = {0, 3.5f, 0}, .mass = 1.5f});
        s.world.create_collider({.shape = Shape::capsule(0.1f, 1), .body = lower, .group = 1});
        const Vec3 elbow{0, 4, 0};
        if (joined)
        {
            JointId j = s.world.create_joint({.a = upper, .b = lower, .anchor = elbow, .axis = {0, -1, 0}});
            ASSERT_FALSE(j.is_none());
            EXPECT_EQ(s.world.joint_count(), 1u);
        }
        // 3 N s on 1.5 kg starts the forearm sideways at 2 m/s, so the joint has to hold against a
        // swing as well as the weight.
        s.world.apply_impulse(lower, {3, 0, 0});
        s.run(100);
        Vec3 from_lower = carried(elbow, {0, 3.5f, 0}, {}, s.world.body_position(lower), s.world.body_rotation(lower));
        if (joined)
            EXPECT_LT(distance(from_lower, elbow), 0.05f);
        else
            EXPECT_GT(distance(from_lower, elbow), 1.0f);
    }
}

TEST(PhysicsJoints, AJointsSolverPassesComeFromItsSettingAndBadCountsAreRefused)
{
    // A chain of four links swung hard from a fixed hook: with a single pass its joints open much further.
    auto widest_gap = [](int iterations) {
        // A new scene for each call, so that runs differ in the number of passes and in nothing
        // else.
        Scene s;
        BodyId hook = s.world.create_body({.position = {0, 8, 0}, .kinematic = true});
        // The hook is put in first, so that links.back() is the body above for the first link too.
        std::vector<BodyId> links{hook};
        for (int i = 1; i <= 4; ++i)
        {
            BodyId link = s.world.create_body({.position = {0, 8 - float(i), 0}, .mass = 2});
            s.world.create_collider({.shape = Shape::capsule(0.1f, 0.8f), .body = link, .group = 1});
            // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
            // return a float.
            EXPECT_FALSE(s.world
                             .create_joint({.a = links.back(), .b = link, .anchor = {0, 8.5f - float(i), 0},
                                            .swing_limit = 3, .twist_limit = 3, .solver_iterations = iterations})
                             .is_none());
            links.push_back(link);
        }
        // 40 N s on the last link of 2 kg is 20 m/s, which strains the joints enough for the
        // number of passes to show.
        s.world.apply_impulse(links.back(), {40, 0, 0});
        float widest = 0;
        for (int step = 0; step < 50; ++step)
        {
            s.world.step(dt);
            // Starts at 2 to compare link with link; the joint between the hook and the first link
            // is not measured.
            for (std::size_t i = 2; i < links.size(); ++i)
            {
                // Each link's top end should sit on the bottom end of the one above.
                Vec3 top = s.world.body_position(links[i]) + rotate(s.world.body_rotation(links[i]), {0, 0.5f, 0});
                Vec3 above = s.world.body_position(links[i - 1]) +
                             rotate(s.world.body_rotation(links[i - 1]), {0, -0.5f, 0});
                widest = std::max(widest, distance(top, above));
            }
        }
        return widest;
    };
    float world_default = widest_gap(0);
    // Two separate runs are compared almost to the bit, so this also relies on the simulation
    // giving the same motion for the same setup.
    EXPECT_FLOAT_EQ(widest_gap(10), world_default) << "0 is the world's ten passes";
    EXPECT_GT(widest_gap(1), 2 * world_default);

    Scene s;
    BodyId a = s.world.create_body({.position = {0, 2, 0}});
    BodyId b = s.world.create_body({.position = {0, 1, 0}});
    // The values just outside the range on either side. The last line of the test takes the upper
    // limit itself, which must be accepted.
    for (int bad : {-1, max_joint_iterations + 1})
        EXPECT_TRUE(s.world.create_joint({.a = a, .b = b, .solver_iterations = bad}).is_none()) << bad;
    EXPECT_FALSE(s.world.create_joint({.a = a, .b = b, .solver_iterations = max_joint_iterations}).is_none());
}

TEST(PhysicsJoints, ARagdollFallsInOnePieceAfterDeath)
{
    Scene s;
    // Three bones, kinematic while alive.
    const Vec3 at[] = {{0, 1.6f, 0}, {0, 1.0f, 0}, {0, 0.4f, 0}};
    BodyId bones[3];
    for (int i = 0; i < 3; ++i)
    {
        bones[i] = s.world.create_body({.position = at[i], .kinematic = true});
        s.world.create_collider({.shape = Shape::capsule(0.15f, 0.6f), .body = bones[i], .group = 5});
    }
    // The bones stand 0.6 m apart and each anchor is halfway between two of them: 1.3 between 1.6
    // and 1.0, and 0.7 between 1.0 and 0.4.
    s.world.create_joint({.a = bones[0], .b = bones[1], .anchor = {0, 1.3f, 0}, .axis = {0, -1, 0}});
    s.world.create_joint({.a = bones[1], .b = bones[2], .anchor = {0, 0.7f, 0}, .axis = {0, -1, 0}});
    s.run(20);
    // The joints exist already, yet they must not pull on bones that are still kinematic.
    EXPECT_EQ(s.world.body_position(bones[0]), at[0]);

    // All the bones are switched before the impulse, since a kinematic body would refuse it and
    // one left kinematic would hold up the rest.
    for (BodyId b : bones)
        s.world.set_kinematic(b, false);
    s.world.apply_impulse(bones[1], {0, 0, 20});
    s.run(150);
    for (int i = 0; i < 2; ++i)
    {
        Vec3 a = s.world.body_position(bones[i]);
        Vec3 b = s.world.body_position(bones[i + 1]);
        // The centres lie 0.3 m on either side of the joint, so their distance shrinks when it
        // bends and grows when it opens. The tolerance covers both.
        EXPECT_NEAR(distance(a, b), 0.6f, 0.06f) << "bones " << i << " and " << i + 1 << " stay joined";
    }
    EXPECT_GT(s.world.body_position(bones[1]).z, 0.5f) << "pushed";
    EXPECT_LT(s.world.body_position(bones[0]).y, 0.5f) << "lying on the floor";
    EXPECT_GT(s.world.body_position(bones[0]).y, 0.0f) << "not through it";
}

TEST(PhysicsJoints, ALimbHeldOutFromItsJointSwingsDown)
{
    Scene s;
    // A shoulder fixed at y = 3 and an arm whose origin is at the joint and whose shape reaches out along +x.
    BodyId shoulder = s.world.create_body({.position = {0, 3, 0}, .kinematic = true});
    s.world.create_collider({.shape = Shape::sphere(0.1f), .body = shoulder, .group = 2});
    BodyId arm = s.world.create_body({.position = {0, 3, 0}, .mass = 3});
    // The rotation lays the capsule, which stands along y by default, on its side along x. With
    // its middle 0.3 m out and a length of 0.5 it reaches from x = 0.05 to 0.55, while the body's
    // origin stays at the shoulder.
    s.world.create_collider({.shape = Shape::capsule(0.06f, 0.5f),
                             .offset = {0.3f, 0, 0},
                             .offset_rotation = Quat::euler(0, 0, 90),
                             .body = arm,
                             .group = 2});
    s.world.create_joint({.a = shoulder, .b = arm, .anchor = {0, 3, 0}, .axis = {1, 0, 0}, .swing_limit = 3});
    EXPECT_EQ(s.world.body_position(arm), (Vec3{0, 3, 0})) << "the body's pose is its origin, not its centre";
    auto hand = s.world.raycast({0.3f, 5, 0}, {0, -1, 0}, 10);
    ASSERT_TRUE(hand);
    // The ray comes down through the middle of the arm and meets its upper side, one radius of
    // 0.06 above y = 3.
    EXPECT_NEAR(hand->point.y, 3.06f, 0.01f) << "the shape stands at its offset";

    float lowest = 0;
    for (int i = 0; i < 60; ++i)
    {
        s.world.step(dt);
        EXPECT_LT(distance(s.world.body_position(arm), {0, 3, 0}), 0.05f) << "held at the joint";
        // Turns the offset of the arm's middle by the body's rotation to get its height relative
        // to the joint: 0 when held out level, -0.3 when hanging straight down. The lowest value
        // is kept because the arm may have swung up again by the last step.
        lowest = std::min(lowest, rotate(s.world.body_rotation(arm), Vec3{0.3f, 0, 0}).y);
    }
    EXPECT_LT(lowest, -0.25f) << "gravity pulls its middle, not its joint: it swings down";
}

/// How a dead character's bones are set: damped, and asleep after a short rest.
BodyDef resting_bone(Vec3 at, float mass = 3)
{
    return {.position = at,
            .mass = mass,
            .linear_damping = 0.05f,
            .angular_damping = 0.85f,
            .sleep_linear_speed = 0.5f,
            .sleep_angular_speed = 2.0f,
            .sleep_time = 0.5f};
}

TEST(PhysicsSleep, ABodyAtRestSleepsAfterItsOwnTimeAndThenLiesStill)
{
    Scene s;
    // Three balls set down on the floor, far apart: each is its own island.
    auto ball = [&](float x, BodyDef def) {
        def.position = {x, 0.5f, 0};
        BodyId b = s.world.create_body(def);
        s.world.create_collider({.shape = Shape::sphere(0.5f), .body = b});
        return b;
    };
    BodyId quick = ball(-6, {.sleep_time = 0.3f});
    BodyId usual = ball(0, {});
    BodyId never = ball(6, {.sleep_linear_speed = 0});
    // -1 means not asleep yet and keeps the first step at which sleep was seen. A ball that never
    // slept would leave it there and fail the lower bound.
    int quick_at = -1, usual_at = -1;
    for (int i = 1; i <= 200; ++i)
    {
        s.world.step(dt);
        if (quick_at < 0 && s.world.is_sleeping(quick))
            quick_at = i;
        if (usual_at < 0 && s.world.is_sleeping(usual))
            usual_at = i;
    }
    // A step to want sleep once the time is over, one more for its island to fall asleep.
    EXPECT_GE(quick_at, 15);
    EXPECT_LE(quick_at, 18);
    EXPECT_GE(usual_at, 100) << "two seconds, as before the time was per body";
    EXPECT_LE(usual_at, 103);
    EXPECT_FALSE(s.world.is_sleeping(never)) << "a speed of 0 never sleeps";

    Vec3 where = s.world.body_position(quick);
    Quat turn = s.world.body_rotation(quick);
    s.run(100);
    EXPECT_TRUE(s.world.is_sleeping(quick));
    // Exact comparisons, because a sleeping body must not be moved at all, not even by tiny
    // corrections from the solver.
    EXPECT_EQ(s.world.body_position(quick), where);
    EXPECT_EQ(s.world.body_rotation(quick), turn);
    // An id that names no body answers false and is not treated as asleep.
    EXPECT_FALSE(s.world.is_sleeping(BodyId{}));
}

/// Three bones lying on the floor along x, joined hip to knee to foot, with a dead character's settings.
struct LyingRagdoll
{
    LyingRagdoll()
    {
        for (int i = 0; i < 3; ++i)
        {
            bones[i] = s.world.create_body(resting_bone({float(i) * 0.6f, 0.12f, 0}));
            s.world.create_collider({.shape = Shape::capsule(0.12f, 0.6f),
                                     .offset_rotation = Quat::euler(0, 0, 90),
                                     .body = bones[i],
                                     .group = 3});
        }
        for (int i = 0; i < 2; ++i)
            s.world.create_joint({.a = bones[i], .b = bones[i + 1], .anchor = {float(i) * 0.6f + 0.3f, 0.12f, 0},
                                  .axis = {1, 0, 0}});
    }

    // One bone awake is enough for the whole ragdoll to count as awake.
    bool asleep() const
    {
        for (BodyId b : bones)
            if (!s.world.is_sleeping(b))
                return false;
        return true;
    }

    // Stops at the first step that finds all the bones asleep, and gives up after 300 steps, or
    // six seconds. Tests must check the result, or they would go on to wake a ragdoll that never
    // slept.
    bool settle()
    {
        for (int i = 0; i < 300 && !asleep(); ++i)
            s.world.step(dt);
        return asleep();
    }

    Scene s;
    BodyId bones[3];
};

TEST(PhysicsSleep, ARestingRagdollWakesWhenHitWhenAJoinedBoneMovesAndWhenABodyArrives)
{
    {
        SCOPED_TRACE("at rest");
        LyingRagdoll r;
        ASSERT_TRUE(r.settle());
        Vec3 foot = r.s.world.body_position(r.bones[2]);
        r.s.run(150);
        EXPECT_TRUE(r.asleep());
        EXPECT_EQ(r.s.world.body_position(r.bones[2]), foot) << "it stays where it fell";
    }
    {
        SCOPED_TRACE("a hit on the hip");
        LyingRagdoll r;
        ASSERT_TRUE(r.settle());
        Vec3 foot = r.s.world.body_position(r.bones[2]);
        // 25 N s on a bone of 3 kg throws the hip up at about 8 m/s.
        ASSERT_TRUE(r.s.world.apply_impulse(r.bones[0], {0, 25, 0}));
        // A single step, so the wake has to reach the far bone through the joints at once and not
        // through later contacts.
        r.s.run(1);
        for (BodyId b : r.bones)
            EXPECT_FALSE(r.s.world.is_sleeping(b)) << "the joints wake the whole body";
        r.s.run(20);
        EXPECT_GT(distance(r.s.world.body_position(r.bones[2]), foot), 0.02f) << "the foot follows the hip";
    }
    {
        SCOPED_TRACE("a ball falls on the knee");
        LyingRagdoll r;
        ASSERT_TRUE(r.settle());
        Vec3 knee = r.s.world.body_position(r.bones[1]);
        // Dropped right above the knee at x = 0.6. The leg's top is at about 0.24, so the ball
        // falls some 1.8 m, about 0.6 s or 30 of the 60 steps below.
        BodyId ball = r.s.ball({0.6f, 2.5f, 0}, false, 20);
        bool woke = false;
        for (int i = 0; i < 60; ++i)
        {
            r.s.world.step(dt);
            // Remembers a wake at any step, as the leg may have fallen asleep again before the
            // loop ends.
            woke = woke || !r.s.world.is_sleeping(r.bones[1]);
        }
        EXPECT_TRUE(woke);
        // A ball of radius 0.5 lying on a leg 0.24 m thick has its centre near 0.74. One stopped
        // early by the leg's bounds would stay higher.
        EXPECT_LT(r.s.world.body_position(ball).y, 1.0f) << "the ball lands on the leg, not in the air above it";
        EXPECT_GT(r.s.world.body_position(ball).y, knee.y) << "nor through it";
    }
}

TEST(PhysicsSleep, ASleepingBodyWakesForWhatTouchesItNotForWhatOnlyPassesNear)
{
    {
        SCOPED_TRACE("a ball falls beside it: their bounds overlap, they never touch");
        Scene s;
        BodyId resting = s.world.create_body({.position = {0, 0.5f, 0}, .sleep_time = 0.1f});
        s.world.create_collider({.shape = Shape::sphere(0.5f), .body = resting});
        s.run(30);
        ASSERT_TRUE(s.world.is_sleeping(resting));
        // Offset by 0.8 on both x and z. The bounding boxes overlap, as 0.8 is less than the 1.0
        // of two half widths, but the centres are about 1.13 apart, more than the two radii
        // together, so the spheres miss each other.
        BodyId falling = s.ball({0.8f, 3, 0.8f});
        for (int i = 0; i < 100; ++i)
        {
            s.world.step(dt);
            // Checked after each step, since a body that woke for a moment could be asleep again
            // by the end.
            ASSERT_TRUE(s.world.is_sleeping(resting)) << "step " << i;
        }
        EXPECT_NEAR(s.world.body_position(falling).y, 0.5f, 0.02f) << "it came down beside it";
    }
    {
        SCOPED_TRACE("a character walks past, then through it");
        Scene s;
        BodyId bone = s.world.create_body({.position = {0, 0.1f, 0}, .sleep_time = 0.1f});
        s.world.create_collider({.shape = Shape::box({0.17f, 0.1f, 0.1f}), .body = bone});
        s.run(30);
        ASSERT_TRUE(s.world.is_sleeping(bone));
        // 0.1 m between the capsule's side and the box: well inside the capsule's roomy broadphase leaf.
        ColliderId walker = s.world.create_collider({.shape = Shape::capsule(0.4f, 1.8f), .position = {-3, 0.9f, 0.6f}});
        // Walks the full way past, from x = -3 to 3, at 2.5 m/s.
        for (int i = 0; i <= 120; ++i)
        {
            s.world.set_collider_pose(walker, {-3 + 0.05f * float(i), 0.9f, 0.6f}, Quat::identity());
            s.world.step(dt);
            ASSERT_TRUE(s.world.is_sleeping(bone)) << "step " << i;
        }
        // The second walk starts again from x = -3, now in line with the box, and stops with the
        // capsule's centre at x = 0. Its front is then at 0.4, so a box that was pushed lies well
        // beyond the 0.15 asked for.
        for (int i = 0; i <= 60; ++i)
        {
            s.world.set_collider_pose(walker, {-3 + 0.05f * float(i), 0.9f, 0}, Quat::identity());
            s.world.step(dt);
        }
        EXPECT_GT(s.world.body_position(bone).x, 0.15f) << "walked into, it woke and was pushed";
    }
}

TEST(PhysicsSleep, BadSleepingSettingsAreRefused)
{
    Scene s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each definition has one bad field, so each check is tested by itself. NaN needs its own
    // care, because a test such as "less than 0" is false for it and would let it through.
    const BodyDef bad[] = {
        {.sleep_linear_speed = -1}, {.sleep_angular_speed = nan}, {.sleep_time = -0.5f},
        {.sleep_time = std::numeric_limits<float>::infinity()}, {.linear_damping = 1.5f},
    };
    for (const BodyDef& def : bad)
        EXPECT_TRUE(s.world.create_body(def).is_none());
    // Zero is the lower edge and is allowed for both: a speed of 0 keeps a body awake for good, as
    // the ball test above relies on.
    EXPECT_FALSE(s.world.create_body({.sleep_linear_speed = 0, .sleep_time = 0}).is_none());
}

TEST(PhysicsBodies, RemovedIdsAreSafeNoOps)
{
    Scene s;
    BodyId a = s.ball({0, 3, 0});
    BodyId b = s.ball({2, 3, 0});
    JointId j = s.world.create_joint({.a = a, .b = b, .anchor = {1, 3, 0}});
    // Fetched while the body still exists, so that the id can be tried once it has gone stale.
    ColliderId ca = s.world.body_collider(a);
    ASSERT_TRUE(s.world.remove_body(a));
    EXPECT_FALSE(s.world.is_valid(a));
    EXPECT_FALSE(s.world.is_valid(ca)) << "the collider goes with its body";
    EXPECT_FALSE(s.world.is_valid(j)) << "so do its joints";
    EXPECT_EQ(s.world.body_count(), 1u);

    // Each call on a removed id reports failure through its result, and the getters fall back to a
    // zero position and no rotation.
    EXPECT_FALSE(s.world.remove_body(a));
    EXPECT_FALSE(s.world.set_kinematic(a, true));
    EXPECT_FALSE(s.world.apply_impulse(a, {1, 0, 0}));
    EXPECT_FALSE(s.world.set_body_pose(a, {}, {}));
    EXPECT_FALSE(s.world.set_linear_velocity(a, {}));
    EXPECT_FALSE(s.world.remove_joint(j));
    EXPECT_EQ(s.world.body_position(a), Vec3{});
    EXPECT_EQ(s.world.body_rotation(BodyId{}), Quat::identity());
    // Creation is refused in the same quiet way, with a none id: for a joint to a removed body,
    // for one from a body to itself, and for a body without mass.
    EXPECT_TRUE(s.world.create_joint({.a = a, .b = b}).is_none());
    EXPECT_TRUE(s.world.create_joint({.a = b, .b = b}).is_none());
    EXPECT_TRUE(s.world.create_body({.mass = 0}).is_none());
    // Stepping after all this shows that nothing of the removed body or its joint is left for the
    // simulation to trip over.
    s.run(10);
    EXPECT_LT(s.world.body_position(b).y, 3) << "the other body carries on";
}

TEST(PhysicsBodies, ABodyWithoutAnEnabledColliderIsNotSimulated)
{
    Scene s;
    BodyId b = s.ball({0, 3, 0});
    ColliderId c = s.world.body_collider(b);
    s.world.set_enabled(c, false);
    s.run(10);
    // Not even gravity acts on it while its only collider is off. It has not been lost, though:
    // switched on again, it falls from where it stood.
    EXPECT_EQ(s.world.body_position(b), (Vec3{0, 3, 0}));
    s.world.set_enabled(c, true);
    s.run(10);
    EXPECT_LT(s.world.body_position(b).y, 3);
    // Removing the collider leaves the body itself in place, with a valid pose but nothing to
    // simulate.
    EXPECT_TRUE(s.world.remove_collider(c));
    EXPECT_TRUE(s.world.body_collider(b).is_none());
    Vec3 held = s.world.body_position(b);
    s.run(10);
    // The body was falling when its collider went, so an exact match shows that its speed no
    // longer carries it on.
    EXPECT_EQ(s.world.body_position(b), held);
}

} // namespace
} // namespace platform
