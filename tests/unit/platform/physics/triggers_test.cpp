// Trigger contacts: once per entry, again after leaving, silent ends, and who may enter which trigger.
#include "base/log.h"
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform
{
namespace
{

// A Scene holds a world with the game's layers and makes the two usual parties: unit-cube triggers
// on the items layer and kinematic balls that wait far away. Its put method teleports one body,
// steps once and returns the contacts that began in that step, so an empty result can mean
// outside, still inside, just left or filtered out. Tests therefore depend on the order of their
// puts: a body has to be taken out, or its contact ended some other way, before it can enter
// again. Where several bodies matter, the others are posed first and the single step in put covers
// them all.
constexpr float dt = 0.02f;
const Vec3 far_away{0, 0, 50};

// The layers the game names, in its order: "players" 1, "items" 2.
PhysicsWorld world_with_layers(Log& log)
{
    PhysicsWorld world{log};
    world.add_layer("players");
    world.add_layer("items");
    return world;
}

struct Scene
{
    /// A kinematic ball, the usual visitor; it starts far from everything.
    BodyId visitor(std::uint64_t user = 2, Layer layer = default_layer, std::uint32_t group = 0)
    {
        // The body alone is returned; a test that needs the collider asks body_collider for it.
        BodyId b = world.create_body({.position = far_away, .kinematic = true});
        world.create_collider({.shape = Shape::sphere(0.5f), .body = b, .layer = layer, .group = group, .user = user});
        return b;
    }

    // The default user value 1 differs from the visitor's 2, so a contact with its two sides
    // swapped would show.
    ColliderId pickup(Vec3 at = {}, std::uint64_t user = 1)
    {
        return world.create_collider({.shape = Shape::box({0.5f, 0.5f, 0.5f}),
                                      .position = at,
                                      .layer = *world.layer_index("items"),
                                      .trigger = true,
                                      .user = user});
    }

    /// Teleports the body and steps once; the contacts that began.
    std::vector<TriggerContact> put(BodyId b, Vec3 at)
    {
        // The pose must be set before the step, because contacts are found for where things stand
        // during that step.
        world.set_body_pose(b, at, Quat::identity());
        world.step(dt);
        auto span = world.trigger_contacts();
        return {span.begin(), span.end()};
    }

    Log log;
    // The world is built with a reference to the log, so the log has to be declared first; it then
    // also outlives the world.
    PhysicsWorld world = world_with_layers(log);
};

TEST(PhysicsTriggers, AnEntryIsReportedOnceAndAgainAfterLeaving)
{
    Scene s;
    ColliderId trigger = s.pickup();
    BodyId ball = s.visitor();
    ColliderId ball_collider = s.world.body_collider(ball);

    EXPECT_TRUE(s.put(ball, far_away).empty());
    // The box's face is at x = 0.5 and the ball reaches back to 0.8 - 0.5 = 0.3, so they overlap
    // by 0.2.
    auto entered = s.put(ball, {0.8f, 0, 0});
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].trigger, trigger);
    EXPECT_EQ(entered[0].other, ball_collider);
    EXPECT_EQ(entered[0].trigger_user, 1u);
    EXPECT_EQ(entered[0].other_user, 2u);

    EXPECT_TRUE(s.put(ball, {0.2f, 0, 0}).empty()) << "still inside";
    EXPECT_TRUE(s.put(ball, {-0.5f, 0, 0}).empty()) << "still inside";
    EXPECT_TRUE(s.put(ball, {3, 0, 0}).empty()) << "left";
    // From above, the ball reaches down to 0.9 - 0.5 = 0.4, below the box's top at 0.5.
    EXPECT_EQ(s.put(ball, {0, 0.9f, 0}).size(), 1u) << "came back";
}

TEST(PhysicsTriggers, ShapesMustTouchNotJustTheirBounds)
{
    Scene s;
    s.pickup();
    BodyId ball = s.visitor();
    // Near the box's corner: the ball's bounds overlap the box, the ball does not.
    EXPECT_TRUE(s.put(ball, {0.85f, 0.85f, 0.85f}).empty());
    // The distance to the box decides. Here the centre is 0.2 past the edge on two axes, about
    // 0.28 away and within the radius of 0.5. At 0.85 on three axes it is 0.35 past on each, about
    // 0.61 away, though the ball's bounds begin at 0.35, inside the box.
    EXPECT_EQ(s.put(ball, {0.7f, 0.7f, 0}).size(), 1u);
}

TEST(PhysicsTriggers, EachPairOfShapesTouchesAtItsSurface)
{
    // A trigger at the origin and a visitor on +x whose surface is a hair outside the trigger's, then a hair in.
    const std::vector<Vec3> cube{{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                 {-0.5f, 0.5f, -0.5f},  {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                                 {0.5f, 0.5f, 0.5f},    {-0.5f, 0.5f, 0.5f}};
    // Three indices make a triangle and two triangles make a side, so 36 indices cover the cube.
    // They refer to the corners by position, so reordering `cube` means rewriting them.
    const std::vector<std::uint32_t> faces{0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 1, 5, 6, 1, 6, 2,
                                           0, 3, 7, 0, 7, 4, 3, 2, 6, 3, 6, 7, 0, 4, 5, 0, 5, 1};
    struct Kind
    {
        const char* name;
        Shape shape;
        float reach; // from the centre to the surface along x
    };
    const Kind triggers[] = {{"box", Shape::box({0.5f, 0.5f, 0.5f}), 0.5f},
                             {"sphere", Shape::sphere(0.6f), 0.6f},
                             {"capsule", Shape::capsule(0.3f, 2), 0.3f},
                             {"mesh", Shape::mesh(cube, faces), 0.5f}};
    const Kind visitors[] = {{"ball", Shape::sphere(0.25f), 0.25f},
                             {"crate", Shape::box({0.2f, 0.2f, 0.2f}), 0.2f},
                             {"bone", Shape::capsule(0.1f, 0.6f), 0.1f}};
    for (const Kind& t : triggers)
        for (const Kind& v : visitors)
        {
            SCOPED_TRACE(std::string(t.name) + " and " + v.name);
            // A fresh scene for each pair keeps the world down to two colliders, so a contact can
            // only be between them.
            Scene s;
            s.world.create_collider({.shape = t.shape, .trigger = true});
            BodyId b = s.world.create_body({.position = far_away, .kinematic = true});
            s.world.create_collider({.shape = v.shape, .body = b});
            // For the box and the ball this is 0.5 + 0.25 = 0.75, so the visitor is put at 0.76
            // and then at 0.74.
            float touching = t.reach + v.reach;
            EXPECT_TRUE(s.put(b, {touching + 0.01f, 0, 0}).empty());
            EXPECT_EQ(s.put(b, {touching - 0.01f, 0, 0}).size(), 1u);
        }
}

TEST(PhysicsTriggers, ABallOnABodyTouchesFromWhereItsShapeIs)
{
    // A rocket's ball sits ahead of its body's origin; it meets a static mesh wall (a cube, faces x = 9.5 and
    // 10.5) at the ball's own surface, not the body's.
    const std::vector<Vec3> cube{{9.5f, -0.5f, -0.5f}, {10.5f, -0.5f, -0.5f}, {10.5f, 0.5f, -0.5f},
                                 {9.5f, 0.5f, -0.5f},  {9.5f, -0.5f, 0.5f},   {10.5f, -0.5f, 0.5f},
                                 {10.5f, 0.5f, 0.5f},  {9.5f, 0.5f, 0.5f}};
    const std::vector<std::uint32_t> faces{0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 1, 5, 6, 1, 6, 2,
                                           0, 3, 7, 0, 7, 4, 3, 2, 6, 3, 6, 7, 0, 4, 5, 0, 5, 1};
    Scene s;
    ColliderId wall = s.world.create_collider({.shape = Shape::mesh(cube, faces)});
    BodyId rocket = s.world.create_body({.position = far_away, .kinematic = true, .use_gravity = false});
    ColliderId head = s.world.create_collider(
        {.shape = Shape::sphere(0.2f), .offset = {0.5f, 0, 0}, .body = rocket, .trigger = true});
    // The ball's centre is 0.5 ahead of the body: it touches the face at x = 9.5 from a body at 8.8.
    EXPECT_TRUE(s.put(rocket, {8.79f, 0, 0}).empty());
    // The front of the ball is at 8.81 + 0.5 + 0.2 = 9.51, a centimetre past the face. Were the
    // offset ignored, it would reach only 9.01 and nothing would be reported. The moving rocket
    // owns the trigger, so the static wall is the other side.
    auto hits = s.put(rocket, {8.81f, 0, 0});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].trigger, head);
    EXPECT_EQ(hits[0].other, wall);
}

TEST(PhysicsTriggers, KinematicTargetsCarryBodiesIn)
{
    Scene s;
    s.pickup();
    BodyId ball = s.visitor();
    // The ball is teleported near first, so that the first target asks for a move of 0.2 m and not
    // for a sweep in from far away.
    s.world.set_body_pose(ball, {3, 0, 0}, Quat::identity());
    s.world.step(dt);
    int entries = 0;
    // The targets run from x = 2.8 to -3. Ball and box overlap while the centre is within 1 of the
    // origin, which lasts for about ten steps, so a contact reported on each step inside would
    // push the sum well above one.
    for (int i = 1; i <= 30; ++i)
    {
        s.world.set_kinematic_target(ball, {3 - 0.2f * float(i), 0, 0}, Quat::identity());
        s.world.step(dt);
        entries += int(s.world.trigger_contacts().size());
    }
    EXPECT_NEAR(s.world.body_position(ball).x, -3, 1e-4f);
    EXPECT_EQ(entries, 1) << "passing through is one entry";
}

TEST(PhysicsTriggers, DisabledAndRemovedCollidersEndTheirContactsSilently)
{
    Scene s;
    ColliderId trigger = s.pickup();
    BodyId ball = s.visitor();
    ColliderId ball_collider = s.world.body_collider(ball);
    ASSERT_EQ(s.put(ball, {0, 0, 0}).size(), 1u);

    // The ball is not moved from here on until it is removed: the new entries come from switching
    // alone, first on the visitor's side and then on the trigger's.
    s.world.set_enabled(ball_collider, false);
    EXPECT_TRUE(s.put(ball, {0, 0, 0}).empty()) << "a disabled collider takes part in nothing";
    s.world.set_enabled(ball_collider, true);
    EXPECT_EQ(s.put(ball, {0, 0, 0}).size(), 1u) << "enabled inside is a new entry";

    s.world.set_enabled(trigger, false);
    EXPECT_TRUE(s.put(ball, {0, 0, 0}).empty());
    s.world.set_enabled(trigger, true);
    EXPECT_EQ(s.put(ball, {0, 0, 0}).size(), 1u);

    // Removing the visitor while it is inside, then making a new one in its slot, starts a fresh entry.
    s.world.remove_body(ball);
    EXPECT_FALSE(s.world.is_valid(ball_collider));
    s.world.step(dt);
    EXPECT_TRUE(s.world.trigger_contacts().empty());
    // User value 3 tells the new visitor from the removed one, which had 2.
    BodyId again = s.visitor(3);
    auto entered = s.put(again, {0, 0, 0});
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].other_user, 3u);

    // The visitor is inside when the trigger goes, and that brings no contact either.
    s.world.remove_collider(trigger);
    EXPECT_TRUE(s.put(again, {0, 0.1f, 0}).empty());
}

TEST(PhysicsTriggers, OnlyCollidersThatMoveCanEnter)
{
    Scene s;
    // A pickup resting on the floor never reports the floor.
    s.world.create_collider({.shape = Shape::box({5, 0.5f, 5}), .position = {0, -0.9f, 0}, .user = 9});
    // The floor's top is at -0.9 + 0.5 = -0.4 and the pickup's bottom at -0.5, so the shapes
    // really overlap; the silence comes from neither of them moving.
    s.pickup();
    s.world.step(dt);
    EXPECT_TRUE(s.world.trigger_contacts().empty());

    // A trigger on a moving body (a rocket) reports the static wall it flies into.
    ColliderId wall = s.world.create_collider({.shape = Shape::box({0.5f, 2, 2}), .position = {10, 0, 0}});
    BodyId rocket = s.world.create_body({.position = {5, 0, 0}, .kinematic = true, .use_gravity = false});
    ColliderId rocket_trigger =
        s.world.create_collider({.shape = Shape::sphere(0.2f), .body = rocket, .trigger = true});
    // The ball's front is at 9.4 + 0.2 = 9.6, past the wall's face at 9.5.
    auto hits = s.put(rocket, {9.4f, 0, 0});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].trigger, rocket_trigger);
    EXPECT_EQ(hits[0].other, wall);
}

TEST(PhysicsTriggers, MaskLayerTableAndGroupDecideWhoIsSeen)
{
    Scene s;
    Layer players = *s.world.layer_index("players");
    Layer items = *s.world.layer_index("items");
    ColliderId only_players = s.world.create_collider({.shape = Shape::box({0.5f, 0.5f, 0.5f}),
                                                       .layer = items,
                                                       .trigger = true,
                                                       .detects = LayerMask::of(players),
                                                       .group = 7});
    // Each visitor tests one rule: the stranger is on a layer the trigger does not detect, the
    // player passes, and the kin is on the right layer but shares the trigger's group 7.
    BodyId stranger = s.visitor(10, default_layer);
    BodyId player = s.visitor(11, players);
    BodyId kin = s.visitor(12, players, 7);

    s.world.set_body_pose(stranger, {}, Quat::identity());
    s.world.set_body_pose(kin, {}, Quat::identity());
    // One step covers all three bodies, so a single contact means the other two were turned away
    // and not merely late.
    auto contacts = s.put(player, {});
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].trigger, only_players);
    EXPECT_EQ(contacts[0].other_user, 11u);

    s.world.set_layers_collide(items, players, false);
    // The pair was set as items and players and is asked for the other way round, because the
    // table has to be symmetric.
    EXPECT_FALSE(s.world.layers_collide(players, items));
    // The player has to leave first; if it stayed inside, an empty result would prove nothing
    // about the layer table.
    s.put(player, far_away);
    EXPECT_TRUE(s.put(player, {}).empty());
    s.world.set_layers_collide(players, items, true);
    // The player has not moved since the previous put, so allowing the pair again counts as an
    // entry for one already inside.
    EXPECT_EQ(s.put(player, {}).size(), 1u);
}

TEST(PhysicsTriggers, ContactsComeInCreationOrder)
{
    Scene s;
    ColliderId first = s.pickup({0, 0, 0}, 1);
    ColliderId second = s.pickup({0.5f, 0, 0}, 2);
    BodyId a = s.visitor(10);
    BodyId b = s.visitor(11);
    // The later-made body is placed first, so the expected order can come only from creation and
    // not from placement. The boxes span x from -0.5 to 0.5 and from 0 to 1, and both balls
    // overlap both, which gives four contacts: sorted by trigger, then by visitor.
    s.world.set_body_pose(b, {0.3f, 0, 0}, Quat::identity());
    auto contacts = s.put(a, {0.2f, 0, 0});
    ASSERT_EQ(contacts.size(), 4u);
    EXPECT_EQ(contacts[0].trigger, first);
    EXPECT_EQ(contacts[0].other_user, 10u);
    EXPECT_EQ(contacts[1].trigger, first);
    EXPECT_EQ(contacts[1].other_user, 11u);
    EXPECT_EQ(contacts[2].trigger, second);
    EXPECT_EQ(contacts[3].trigger, second);
    EXPECT_EQ(contacts[3].other_user, 11u);
}

} // namespace
} // namespace platform
