// Ray casts and sphere overlaps: masks, length limits, first hits, exact shapes and a stable order.
#include "base/log.h"
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform
{
namespace
{

// The layers the game names, in its order: "players" 1, "items" 2.
PhysicsWorld world_with_layers(Log& log)
{
    // The world keeps working with the log it is given here, so the caller's log must outlive the
    // returned world. No index is passed for either name: each takes the next slot after the
    // built-in "Default" at 0, which is why the order of these two calls matters.
    PhysicsWorld world{log};
    world.add_layer("players");
    world.add_layer("items");
    return world;
}

// A fresh world for each test, with the log lines it causes kept for counting. The sink holds a
// pointer to this object, so a Scene must stay where it was built and not be copied or moved.
struct Scene
{
    Scene()
    {
        // Installed after the members are built, so lines logged while the layers were added are
        // not in the list. The level is ignored: every line that reaches the sink counts.
        log.set_sink([this](LogLevel, std::string_view, std::string_view line) { warnings.emplace_back(line); });
    }

    // Half extents, not full sizes: a box at x = 5 with half 0.5 has its near face at 4.5, and the
    // expected distances below are worked out that way. No body is given, so position places the
    // shape itself.
    ColliderId box(Vec3 position, Vec3 half, Layer layer = default_layer, bool trigger = false, std::uint64_t user = 0)
    {
        return world.create_collider(
            {.shape = Shape::box(half), .position = position, .layer = layer, .trigger = trigger, .user = user});
    }

    // Member order matters: world is built from log, so log has to come first, and it is then
    // destroyed after the world.
    Log log;
    std::vector<std::string> warnings;
    PhysicsWorld world = world_with_layers(log);
};

// The second box lies straight behind the first, so a wrong choice of hit would show in the
// collider, the user value and the distance alike.
TEST(PhysicsRaycast, ReportsTheFirstHitWithPointNormalDistanceAndUser)
{
    Scene s;
    ColliderId near = s.box({5, 0, 0}, {0.5f, 1, 1}, default_layer, false, 11);
    s.box({8, 0, 0}, {0.5f, 1, 1}, default_layer, false, 22);

    // The direction has length 2 on purpose. The distance must still come back in world units, 5 -
    // 0.5 = 4.5, and not as 2.25 multiples of the direction.
    auto hit = s.world.raycast({0, 0, 0}, {2, 0, 0}, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, near);
    EXPECT_EQ(hit->user, 11u);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    EXPECT_NEAR(hit->point.x, 4.5f, 1e-3f);
    EXPECT_NEAR(hit->normal.x, -1.0f, 1e-3f);
}

// Three boxes in one line along x, each 0.5 deep on either side: the pickup's face is at 2.5, the
// player's at 4.5 and the wall's at 9.5. Each case takes some of them out by mask, flag or length
// and names the one that should then come first.
TEST(PhysicsRaycast, KeepsToTheMaskTheLengthAndTheTriggerFlag)
{
    Scene s;
    Layer players = *s.world.layer_index("players");
    Layer items = *s.world.layer_index("items");
    ColliderId wall = s.box({10, 0, 0}, {0.5f, 2, 2});
    ColliderId player = s.box({5, 0, 0}, {0.5f, 2, 2}, players);
    ColliderId pickup = s.box({3, 0, 0}, {0.5f, 2, 2}, items, true);

    struct Case
    {
        const char* name;
        float length;
        LayerMask mask;
        bool triggers;
        ColliderId expected; // none: no hit
    };
    // The lengths sit 0.1 to either side of a face: 4.4 ends short of the player's 4.5 and 4.6
    // passes it, while 9.4 ends short of the wall's 9.5.
    const Case cases[] = {
        {"everything solid, first is the player", 100, LayerMask::all(), false, player},
        {"triggers asked for, the pickup comes first", 100, LayerMask::all(), true, pickup},
        {"mask without players reaches the wall", 100, s.world.mask_of({"Default", "items"}), false, wall},
        {"only players", 100, LayerMask::of(players), true, player},
        {"too short for the player", 4.4f, LayerMask::all(), false, {}},
        {"just long enough for the player", 4.6f, LayerMask::all(), false, player},
        {"too short for the wall once players are masked out", 9.4f, LayerMask::of(default_layer), false, {}},
        {"empty mask", 100, LayerMask::none(), true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto hit = s.world.raycast({0, 0, 0}, {1, 0, 0}, c.length, c.mask, c.triggers);
        if (c.expected.is_none())
        {
            EXPECT_FALSE(hit);
            // A miss leaves an empty optional, so the checks that dereference it must be skipped.
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->collider, c.expected);
        EXPECT_LE(hit->distance, c.length);
    }
}

TEST(PhysicsRaycast, RefusesUnusableRays)
{
    Scene s;
    // The box's face is 4 ahead, well within reach, so an empty result for the last three rays
    // below can only mean the ray was refused, not that it missed.
    s.box({5, 0, 0}, {1, 1, 1});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(s.world.raycast({0, 0, 0}, {0, 0, 0}, 100));
    EXPECT_FALSE(s.world.raycast({0, 0, 0}, {1, 0, 0}, 0));
    EXPECT_FALSE(s.world.raycast({0, 0, 0}, {1, 0, 0}, nan));
    EXPECT_FALSE(s.world.raycast({nan, 0, 0}, {1, 0, 0}, 100));
    // An endless ray is cut, not refused.
    EXPECT_TRUE(s.world.raycast({0, 0, 0}, {1, 0, 0}, std::numeric_limits<float>::infinity()));
}

// The origin {0, 0.2, 0} is inside all three shapes. The ray has to leave without reporting the
// surface it passes on the way out, and go on to the box whose face is at x = 4.
TEST(PhysicsRaycast, DoesNotHitTheShapeItStartsIn)
{
    const Shape shapes[] = {Shape::box({1, 1, 1}), Shape::sphere(1), Shape::capsule(0.5f, 3)};
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE(int(shape.kind));
        Scene s;
        s.world.create_collider({.shape = shape});
        ColliderId far = s.box({5, 0, 0}, {1, 1, 1});
        auto hit = s.world.raycast({0, 0.2f, 0}, {1, 0, 0}, 100);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->collider, far);
    }
}

// Created far, near, middle, so a result in creation order would come out as c, a, b and fail. By
// face distance the order is a at 2.5, b at 5.5, c at 8.5.
TEST(PhysicsRaycast, AllHitsComeNearestFirst)
{
    Scene s;
    ColliderId c = s.box({9, 0, 0}, {0.5f, 1, 1});
    ColliderId a = s.box({3, 0, 0}, {0.5f, 1, 1});
    ColliderId b = s.box({6, 0, 0}, {0.5f, 1, 1}, default_layer, true);
    auto all = s.world.raycast_all({0, 0, 0}, {1, 0, 0}, 100, LayerMask::all(), true);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].collider, a);
    EXPECT_EQ(all[1].collider, b);
    EXPECT_EQ(all[2].collider, c);
    EXPECT_LT(all[0].distance, all[1].distance);
    // Without the mask and flag arguments the trigger b drops out, which leaves a and c.
    EXPECT_EQ(s.world.raycast_all({0, 0, 0}, {1, 0, 0}, 100).size(), 2u);
}

TEST(PhysicsRaycast, HitsMeshesFromEitherSide)
{
    Scene s;
    const Vec3 vertices[] = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
    // Wound so that both triangles face up: for 0, 2, 1 the edges (20, 0, 20) and (20, 0, 0) have
    // a cross product along +y. The ray from below therefore meets the back, and its normal must
    // be turned to -y, against the ray.
    const std::uint32_t indices[] = {0, 2, 1, 0, 3, 2};
    ColliderId floor = s.world.create_collider({.shape = Shape::mesh(vertices, indices)});
    ASSERT_FALSE(floor.is_none());
    auto from_above = s.world.raycast({1, 5, 1}, {0, -1, 0}, 10);
    ASSERT_TRUE(from_above);
    EXPECT_EQ(from_above->collider, floor);
    EXPECT_NEAR(from_above->distance, 5, 1e-3f);
    EXPECT_NEAR(from_above->normal.y, 1, 1e-3f);
    auto from_below = s.world.raycast({1, -2, 1}, {0, 1, 0}, 10);
    ASSERT_TRUE(from_below);
    EXPECT_NEAR(from_below->normal.y, -1, 1e-3f);
}

TEST(PhysicsSphereCast, StopsAtTheFirstShapeTheSphereMeetsHoweverThin)
{
    Scene s;
    Layer players = *s.world.layer_index("players");
    // Half a centimetre to either side makes the sheet 1 cm thick, far thinner than the sphere's
    // 0.25 radius. A cast that sampled positions along the way could step over it.
    ColliderId sheet = s.box({5, 0, 0}, {0.005f, 1, 1}, default_layer, false, 11);
    s.box({3, 0, 0}, {0.5f, 1, 1}, players);
    s.box({2, 0, 0}, {0.2f, 1, 1}, default_layer, true);
    // Beside the casts along x: its near face is at z = 2.5, while the sphere reaches only to z =
    // 0.25. It serves the cast that starts in contact, further down.
    s.box({0, 0, 3}, {1, 1, 0.5f});

    auto hit = s.world.sphere_cast({0, 0, 0}, 0.25f, {1, 0, 0}, 10, LayerMask::of(default_layer));
    ASSERT_TRUE(hit) << "a sheet of 1 cm is met within one cast";
    EXPECT_EQ(hit->collider, sheet);
    EXPECT_EQ(hit->user, 11u);
    EXPECT_NEAR(hit->distance, 5 - 0.005f - 0.25f, 0.01f) << "the centre stops a radius short of it";
    EXPECT_NEAR(hit->point.x, 5 - 0.005f, 0.01f);
    EXPECT_NEAR(hit->normal.x, -1, 1e-3f);

    auto all = s.world.sphere_cast({0, 0, 0}, 0.25f, {1, 0, 0}, 10, LayerMask::all(), true);
    ASSERT_TRUE(all);
    EXPECT_NEAR(all->distance, 2 - 0.2f - 0.25f, 0.01f) << "triggers when asked";
    // The nearest shape of any kind, the trigger, would be met at 1.55, so 1.5 falls short
    // whatever the filters let through.
    EXPECT_FALSE(s.world.sphere_cast({0, 0, 0}, 0.25f, {1, 0, 0}, 1.5f)) << "out of reach";
    EXPECT_FALSE(s.world.sphere_cast({0, 0, 0}, 0.25f, {0, 0, -1}, 10)) << "nothing that way";
    // At z = 2.3 the sphere reaches 2.55, which is 0.05 into the box face at 2.5. Since it moves
    // away, that starting contact must not count as a hit.
    EXPECT_FALSE(s.world.sphere_cast({0, 0, 2.3f}, 0.25f, {0, 0, -1}, 10)) << "leaving a touched face is free";
    // No direction at all, and then no radius: both give no hit, the second even though the sheet
    // lies straight ahead.
    EXPECT_FALSE(s.world.sphere_cast({0, 0, 0}, 0.25f, {}, 10));
    EXPECT_FALSE(s.world.sphere_cast({0, 0, 0}, 0, {1, 0, 0}, 10));
}

TEST(PhysicsOverlap, TestsTheShapeNotItsBounds)
{
    Scene s;
    // A box turned 45 degrees: its bounds reach the probe, its faces do not.
    ColliderId turned = s.world.create_collider(
        {.shape = Shape::box({1, 1, 1}), .rotation = Quat::angle_axis(45 * deg_to_rad, Vec3::up())});
    // The three shapes stand 10 apart along x, so a probe near one cannot reach another and each
    // case finds one collider at most.
    ColliderId ball = s.world.create_collider({.shape = Shape::sphere(1), .position = {10, 0, 0}});
    ColliderId capsule = s.world.create_collider({.shape = Shape::capsule(0.5f, 3), .position = {20, 0, 0}});

    struct Case
    {
        const char* name;
        Vec3 center;
        float radius;
        ColliderId expected; // none: nothing found
    };
    // Worked distances: the turned box has its faces 1 from the centre along the diagonal, so the
    // probe at 1.3 is 1.84 - 1 = 0.84 away, and at 0.85 it is 1.20 - 1 = 0.20, within 0.3. The
    // sphere's corner probe is 1.13 - 1 = 0.13 off, more than 0.1. The capsule's cap is centred at
    // y = 1, so the probe beside it is 0.67 - 0.5 = 0.17 off. A radius of 0 is a valid point test.
    const Case cases[] = {
        {"inside the turned box's bounds, off its faces", {1.3f, 0, 1.3f}, 0.3f, {}},
        {"touching a turned face", {0.85f, 0, 0.85f}, 0.3f, turned},
        {"corner of a sphere's bounds", {10.8f, 0.8f, 0}, 0.1f, {}},
        {"on the sphere", {10.9f, 0.4f, 0}, 0.1f, ball},
        {"beside the capsule's cap", {20.5f, 1.45f, 0}, 0.1f, {}},
        {"on the capsule's side", {20.55f, 0.9f, 0}, 0.1f, capsule},
        {"a point inside the box", {0, 0, 0}, 0, turned},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto hits = s.world.overlap_sphere(c.center, c.radius);
        if (c.expected.is_none())
        {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].collider, c.expected);
    }
}

TEST(PhysicsOverlap, FindsMeshTrianglesNearTheSphere)
{
    Scene s;
    const Vec3 vertices[] = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}};
    const std::uint32_t indices[] = {0, 1, 2};
    ColliderId tri = s.world.create_collider({.shape = Shape::mesh(vertices, indices)});
    // The probe is above the triangle's inside, so the distance is simply its height: 0.4 is
    // within the radius of 0.5 and 0.6 is not.
    EXPECT_EQ(s.world.overlap_sphere({1, 0.4f, 1}, 0.5f).size(), 1u);
    EXPECT_TRUE(s.world.overlap_sphere({1, 0.6f, 1}, 0.5f).empty());
    // Beyond the long edge, though inside the triangle's bounds.
    EXPECT_TRUE(s.world.overlap_sphere({3, 0, 3}, 0.5f).empty());
    // The long edge is the line x + z = 4. From (2.2, 2.2) it is 0.4 / 1.414 = 0.28 away, within
    // 0.5; from (3, 3) it is 2 / 1.414 = 1.41.
    ASSERT_EQ(s.world.overlap_sphere({2.2f, 0, 2.2f}, 0.5f).size(), 1u);
    EXPECT_EQ(s.world.overlap_sphere({2.2f, 0, 2.2f}, 0.5f)[0].collider, tri);
}

// All three boxes have a face 0.5 from the probe's centre, inside its radius of 1. Only the mask
// and the trigger flag decide what is reported.
TEST(PhysicsOverlap, FiltersByMaskAndTriggerFlag)
{
    Scene s;
    Layer players = *s.world.layer_index("players");
    Layer items = *s.world.layer_index("items");
    ColliderId body = s.box({1, 0, 0}, {0.5f, 0.5f, 0.5f}, players);
    ColliderId item = s.box({-1, 0, 0}, {0.5f, 0.5f, 0.5f}, items, true);
    s.box({0, 1, 0}, {0.5f, 0.5f, 0.5f});
    LayerMask scan = s.world.mask_of({"players", "items"});

    auto solid = s.world.overlap_sphere({0, 0, 0}, 1, scan, false);
    ASSERT_EQ(solid.size(), 1u);
    EXPECT_EQ(solid[0].collider, body);
    auto with_triggers = s.world.overlap_sphere({0, 0, 0}, 1, scan, true);
    ASSERT_EQ(with_triggers.size(), 2u);
    // Index 1 relies on hits coming in creation order: body was made before item.
    EXPECT_EQ(with_triggers[1].collider, item);
    EXPECT_EQ(s.world.overlap_sphere({0, 0, 0}, 1, LayerMask::all(), true).size(), 3u);
}

// Lists the users in the order the query returns them. Radius 6 takes in the whole crowd, whose
// centres lie at most 5 out, and triggers are included so that nothing is left out.
std::vector<std::uint64_t> overlap_users(PhysicsWorld& world)
{
    std::vector<std::uint64_t> users;
    for (const OverlapHit& h : world.overlap_sphere({0, 0, 0}, 6, LayerMask::all(), true))
        users.push_back(h.user);
    return users;
}

void build_crowd(PhysicsWorld& world)
{
    // Made out of spatial order, with removals, so neither positions nor slots give the order away.
    std::vector<ColliderId> made;
    for (int i = 0; i < 24; ++i)
    {
        // 7 and 24 share no factor, so i * 7 % 24 visits each of the 24 directions once, but in
        // jumps: 0, 7, 14, 21, 4 and so on. 24 steps of 0.26 make about one full turn.
        float angle = float(i * 7 % 24) * 0.26f;
        Vec3 at{std::cos(angle) * float(1 + i % 5), 0, std::sin(angle) * float(1 + i % 5)};
        made.push_back(world.create_collider({.shape = i % 2 ? Shape::sphere(0.3f) : Shape::box({0.3f, 0.3f, 0.3f}),
                                              .position = at,
                                              .trigger = i % 3 == 0,
                                              .user = std::uint64_t(100 + i)}));
        // Takes out numbers 1, 5, 9, 13, 17 and 21 while building goes on, so later colliders can
        // land in freed slots ahead of older ones.
        if (i % 4 == 3)
            world.remove_collider(made[std::size_t(i - 2)]);
    }
    // Made last but placed close to the centre, so an order by distance or by slot would not leave
    // it at the end.
    world.create_collider({.shape = Shape::sphere(0.2f), .position = {0.5f, 0, 0}, .user = 999});
}

TEST(PhysicsOverlap, OrderIsCreationOrderAndTheSameInTwoWorlds)
{
    Scene a, b;
    build_crowd(a.world);
    build_crowd(b.world);
    std::vector<std::uint64_t> first = overlap_users(a.world);
    // 24 made, 6 removed and the late one added: 19. Users rise with creation, so a sorted list is
    // a list in creation order.
    ASSERT_EQ(first.size(), 19u);
    EXPECT_EQ(first, overlap_users(b.world));
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_EQ(first.back(), 999u);
}

// Walks one collider through off, on and removed. The box behind it shows each time that the ray
// really passes through and does not just fail.
TEST(PhysicsColliders, DisabledOrRemovedCollidersAreIgnoredByQueries)
{
    Scene s;
    ColliderId wall = s.box({5, 0, 0}, {0.5f, 1, 1});
    ColliderId back = s.box({9, 0, 0}, {0.5f, 1, 1});

    EXPECT_TRUE(s.world.set_enabled(wall, false));
    EXPECT_FALSE(s.world.is_enabled(wall));
    auto hit = s.world.raycast({0, 0, 0}, {1, 0, 0}, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, back);
    EXPECT_TRUE(s.world.overlap_sphere({5, 0, 0}, 0.5f).empty());

    EXPECT_TRUE(s.world.set_enabled(wall, true));
    EXPECT_EQ(s.world.raycast({0, 0, 0}, {1, 0, 0}, 100)->collider, wall);

    EXPECT_TRUE(s.world.remove_collider(wall));
    EXPECT_FALSE(s.world.is_valid(wall));
    EXPECT_EQ(s.world.raycast({0, 0, 0}, {1, 0, 0}, 100)->collider, back);
    // The stale id stays dead even when its slot is reused.
    ColliderId reuse = s.box({5, 0, 0}, {0.5f, 1, 1});
    // The same slot but a different id: an id carries more than its index, and that is how the old
    // one is told from the new.
    EXPECT_EQ(reuse.index, wall.index);
    EXPECT_NE(reuse, wall);
    // Calls with the stale id must fail and must not touch the collider now in that slot, which
    // the check on reuse confirms. Asking for its user gives 0.
    EXPECT_FALSE(s.world.remove_collider(wall));
    EXPECT_FALSE(s.world.set_enabled(wall, false));
    EXPECT_TRUE(s.world.is_enabled(reuse));
    EXPECT_EQ(s.world.collider_user(wall), 0u);
    EXPECT_EQ(s.world.collider_count(), 2u);
}

TEST(PhysicsColliders, MovedStaticCollidersAreFoundWhereTheyAreNow)
{
    Scene s;
    ColliderId door = s.box({5, 0, 0}, {0.5f, 1, 1});
    ASSERT_TRUE(s.world.set_collider_pose(door, {0, 0, 5}, Quat::identity()));
    // The old place must be empty as well as the new one filled. The new distance is 5 - 1 = 4, as
    // the half extent along z is 1.
    EXPECT_FALSE(s.world.raycast({0, 0, 0}, {1, 0, 0}, 100));
    auto hit = s.world.raycast({0, 0, 0}, {0, 0, 1}, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, door);
    EXPECT_NEAR(hit->distance, 4, 1e-3f);
}

TEST(PhysicsColliders, ACreepingColliderOrMoverIsFoundWhereItIsAfterEveryPlacement)
{
    // Steps far smaller than the room its broadphase leaf keeps, then a jump far out of it: every ray and overlap
    // right after a placement meets the shape where it now stands, and nothing where it stood.
    Scene s;
    ColliderId door = s.box({0, 0, 0}, {0.5f, 1, 1});
    // The centre is 1 above the mover's position, so the ray at y = 1 meets the straight side of
    // the capsule: from 3 away that is 3 - 0.4 = 2.6.
    MoverId walker = s.world.create_mover({.position = {0, 0, 10}, .center = {0, 1, 0}, .radius = 0.4f, .height = 2});
    float x = 0;
    for (int i = 0; i < 40; ++i)
    {
        // 39 steps of 0.03 add up to 1.17, then the last round jumps by 6.
        x = i < 39 ? x + 0.03f : x + 6;
        SCOPED_TRACE(x);
        ASSERT_TRUE(s.world.set_collider_pose(door, {x, 0, 0}, Quat::identity()));
        ASSERT_TRUE(s.world.set_mover_position(walker, {x, 0, 10}));
        auto door_face = s.world.raycast({x + 3, 0, 0}, {-1, 0, 0}, 10);
        ASSERT_TRUE(door_face);
        EXPECT_NEAR(door_face->distance, 2.5f, 1e-3f);
        auto walker_face = s.world.raycast({x + 3, 1, 10}, {-1, 0, 0}, 10);
        ASSERT_TRUE(walker_face);
        EXPECT_NEAR(walker_face->distance, 2.6f, 0.01f);
        // The first probe reaches over the leading face at x + 0.5. The second ends at x - 0.55,
        // just 0.05 clear of the trailing face, so a shape lagging two steps, 0.06, would be
        // caught.
        EXPECT_EQ(s.world.overlap_sphere({x + 0.55f, 0, 0}, 0.1f).size(), 1u);
        EXPECT_TRUE(s.world.overlap_sphere({x - 0.65f, 0, 0}, 0.1f).empty()) << "nothing left behind";
    }
}

TEST(PhysicsColliders, OffsetsPlaceTheShapeInItsOwnersFrame)
{
    Scene s;
    // Owner at x = 5 turned a quarter about y: a local offset of +z lands at x = 6.
    ColliderId c = s.world.create_collider({.shape = Shape::sphere(0.5f),
                                            .offset = {0, 0, 1},
                                            .position = {5, 0, 0},
                                            .rotation = Quat::angle_axis(90 * deg_to_rad, Vec3::up())});
    ASSERT_EQ(s.world.overlap_sphere({6, 0, 0}, 0.1f).size(), 1u);
    // The owner's own position has to be empty: the sphere at x = 6 begins at 5.5 and the probe
    // ends at 5.1.
    EXPECT_TRUE(s.world.overlap_sphere({5, 0, 0}, 0.1f).empty());
    EXPECT_EQ(s.world.overlap_sphere({6, 0, 0}, 0.1f)[0].collider, c);
}

TEST(PhysicsColliders, BadDefinitionsAreRefusedWithALogLine)
{
    Scene s;
    const Vec3 vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Three vertices allow the indices 0 to 2, so 3 is the first one out of range.
    const std::uint32_t bad_index[] = {0, 1, 3};
    const std::uint32_t partial[] = {0, 1};
    const std::uint32_t good[] = {0, 1, 2};
    // A valid body, so that the mesh case is refused for being a mesh on a body and not for a bad
    // id.
    BodyId body = s.world.create_body({});
    struct Case
    {
        const char* name;
        ColliderDef def;
    };
    const Case cases[] = {
        {"zero box", {.shape = Shape::box({0, 1, 1})}},
        {"negative radius", {.shape = Shape::sphere(-1)}},
        {"nan capsule", {.shape = Shape::capsule(std::numeric_limits<float>::quiet_NaN(), 2)}},
        {"index past the vertices", {.shape = Shape::mesh(vertices, bad_index)}},
        {"half a triangle", {.shape = Shape::mesh(vertices, partial)}},
        {"mesh on a body", {.shape = Shape::mesh(vertices, good), .body = body}},
        {"layer out of range", {.layer = max_layers}},
        {"infinite position", {.position = {std::numeric_limits<float>::infinity(), 0, 0}}},
        {"stale body", {.body = BodyId{77, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count below is exactly one line per refusal and not a
        // running total.
        s.warnings.clear();
        EXPECT_TRUE(s.world.create_collider(c.def).is_none());
        EXPECT_EQ(s.warnings.size(), 1u);
    }
    EXPECT_EQ(s.world.collider_count(), 0u);
}

// Counts the lines a world asks to have drawn and ignores where they go.
struct LineCounter : PhysicsDebugDraw
{
    void line(Vec3, Vec3, Color) override { ++lines; }
    int lines = 0;
};

TEST(PhysicsDebugDrawing, DrawsEnabledCollidersOnly)
{
    Scene s;
    ColliderId c = s.box({0, 0, 0}, {1, 1, 1});
    LineCounter none;
    s.world.set_enabled(c, false);
    s.world.debug_draw(none);
    EXPECT_EQ(none.lines, 0);
    LineCounter some;
    s.world.set_enabled(c, true);
    s.world.debug_draw(some);
    // A box has 12 edges. The check is a lower bound, so extra lines are allowed.
    EXPECT_GE(some.lines, 12) << "at least a box's edges";
}

TEST(PhysicsLayers, NamesMasksAndNewSlots)
{
    Scene s;
    EXPECT_EQ(s.world.layer_index("Default"), Layer{0});
    EXPECT_EQ(s.world.layer_index("players"), Layer{1});
    EXPECT_EQ(s.world.layer_index("items"), Layer{2});
    EXPECT_FALSE(s.world.layer_index("water"));
    EXPECT_FALSE(s.world.layer_index(""));

    std::optional<Layer> water = s.world.add_layer("water");
    ASSERT_TRUE(water);
    // Adding a name that exists gives back its index and does not use up another slot.
    EXPECT_EQ(s.world.add_layer("water"), water);
    EXPECT_EQ(s.world.layer_name(*water), "water");

    // The unknown name is left out of the mask and logged, while the known ones still count. The
    // single warning checked below is the only line logged since the scene was built.
    LayerMask m = s.world.mask_of({"players", "water", "nonsense"});
    EXPECT_TRUE(m.contains(1));
    EXPECT_TRUE(m.contains(*water));
    EXPECT_FALSE(m.contains(0));
    EXPECT_EQ(s.warnings.size(), 1u);

    // Tries as many names as there are slots in all. Four are already taken, so the slots run out
    // before the loop ends and the next new name has to be refused.
    for (int i = 0; i < max_layers; ++i)
        s.world.add_layer("extra" + std::to_string(i));
    EXPECT_FALSE(s.world.add_layer("one too many"));
}

} // namespace
} // namespace platform
