// The character mover: gravity, floors, walls, steps, slopes, what blocks it and what sees it.
#include "base/log.h"
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace platform
{
namespace
{

// Walks character-sized movers through small worlds built afresh inside the tests and compares
// where they end up with positions worked out from the geometry. A Scene holds the log, the world
// and a floor whose top is y = 0; block() adds obstacles and character() adds the mover. walk()
// then makes one simple_move and one world step for every 0.02 s, so 50 steps are one second. Many
// tests first walk with zero velocity for a few steps, so that the mover has settled on the ground
// before anything is measured. Some call simple_move or step alone, to show what one does without
// the other.
constexpr float dt = 0.02f;
// Shared by character() and the expected positions: a mover stopped by a face at z = 2 has its
// centre at 2 - 0.4 = 1.6.
constexpr float radius = 0.4f;

// The layers the game names, in its order: "players" 1, "items" 2.
PhysicsWorld world_with_layers(Log& log)
{
    // Both layers must exist before a Scene creates a mover, because character() dereferences
    // layer_index("players") without checking it.
    PhysicsWorld world{log};
    world.add_layer("players");
    world.add_layer("items");
    return world;
}

struct Scene
{
    // Centre -0.5 plus half height 0.5 puts the top at y = 0, so a mover standing on it reads y =
    // 0.
    Scene() : floor(block({0, -0.5f, 0}, {30, 0.5f, 30})) {}

    // `half` is half the size along each axis: a centre at x = 6 with half 5 spans 1 to 11. No
    // body is given, so the box stays where it is unless a test changes it.
    ColliderId block(Vec3 center, Vec3 half, Quat rotation = {})
    {
        return world.create_collider({.shape = Shape::box(half), .position = center, .rotation = rotation});
    }

    /// A character-sized mover whose position is its feet.
    MoverId character(Vec3 feet, std::uint64_t user = 0)
    {
        // The centre is lifted by half of the 1.8 height, which puts the capsule's lowest point at
        // `position`. No step offset or slope limit is given, so the tests run on the defaults.
        return world.create_mover({.position = feet,
                                   .center = {0, 0.9f, 0},
                                   .radius = radius,
                                   .height = 1.8f,
                                   .layer = *world.layer_index("players"),
                                   .user = user});
    }

    // Moves only `m`; other movers stay put. A zero velocity still lets gravity act, which is how
    // the tests let a mover settle or fall.
    void walk(MoverId m, Vec3 velocity, int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            // The move comes before the step, so what a test reads after walk() has seen both.
            world.simple_move(m, velocity, dt);
            world.step(dt);
        }
    }

    // The order of these members matters: the world is built from the log, and the floor's
    // initializer calls block(), which needs the finished world.
    Log log;
    PhysicsWorld world = world_with_layers(log);
    ColliderId floor;
};

TEST(PhysicsMover, FallsWithGrowingSpeedAndLandsOnTheFloor)
{
    Scene s;
    MoverId m = s.character({0, 5, 0});
    EXPECT_FALSE(s.world.is_grounded(m));
    s.walk(m, {}, 25);
    float after_half_second = s.world.mover_position(m).y;
    // 25 steps are 0.5 s, so the free fall is 0.5 * 9.81 * 0.25 = 1.23 and the feet should be near
    // 3.77. The tolerance leaves room for adding gravity up step by step.
    EXPECT_NEAR(after_half_second, 5 - 0.5f * 9.81f * 0.25f, 0.15f) << "gravity builds up";
    EXPECT_FALSE(s.world.is_grounded(m));
    // Falling 5 m takes about 1.01 s; these steps bring the total to 1.5 s, so it has landed by
    // then.
    s.walk(m, {}, 50);
    EXPECT_TRUE(s.world.is_grounded(m));
    EXPECT_NEAR(s.world.mover_position(m).y, 0, 0.02f);
    s.walk(m, {}, 50);
    EXPECT_NEAR(s.world.mover_position(m).y, 0, 0.02f) << "and stays there";
    EXPECT_NEAR(s.world.mover_velocity(m).y, 0, 0.05f);
}

TEST(PhysicsMover, WalksAtTheGivenSpeedIgnoringTheVerticalPart)
{
    Scene s;
    MoverId m = s.character({0, 0, 0});
    s.walk(m, {}, 5);
    // One second at 2 m/s gives x = 2. The 7 upwards would show as height if it were used.
    s.walk(m, {2, 7, 0}, 50);
    Vec3 p = s.world.mover_position(m);
    EXPECT_NEAR(p.x, 2, 0.02f);
    EXPECT_NEAR(p.y, 0, 0.02f);
    EXPECT_NEAR(s.world.mover_velocity(m).x, 2, 0.05f);
    EXPECT_TRUE(s.world.is_grounded(m));
}

TEST(PhysicsMover, SlidesAlongAWall)
{
    Scene s;
    // A wall along x whose face is at z = 2.
    s.block({0, 1, 2.5f}, {10, 1, 0.5f});
    MoverId m = s.character({0, 0, 0});
    s.walk(m, {}, 5);
    // Three seconds at 1 m/s along each axis: z is stopped at 1.6 while x goes on to 3, still well
    // short of the wall's end at x = 10.
    s.walk(m, {1, 0, 1}, 150);
    Vec3 p = s.world.mover_position(m);
    EXPECT_NEAR(p.z, 2 - radius, 0.03f) << "held off by the wall";
    EXPECT_NEAR(p.x, 3, 0.1f) << "still moving along it";
    EXPECT_NEAR(p.y, 0, 0.02f) << "never lifted by it";
}

TEST(PhysicsMover, ClimbsLowStepsAndStopsAtHighOnes)
{
    struct Case
    {
        const char* name;
        float height;
        bool climbs;
    };
    // The heights lie on both sides of the default step offset: 0.25 must be climbed and 0.35 must
    // not.
    const Case cases[] = {
        {"a 0.25 step", 0.25f, true},
        {"a 0.1 kerb", 0.1f, true},
        {"a 0.35 ledge above the step offset", 0.35f, false},
        {"a 1.0 wall", 1.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scene s;
        // The step's front face at x = 1.
        s.block({6, c.height * 0.5f, 0}, {5, c.height * 0.5f, 5});
        // Starts 1 m before the step. Two seconds at 2 m/s would cover 4 m, so a climber must end
        // at x = 4 without losing speed on the way up, and a blocked one at 1 - 0.4 = 0.6.
        MoverId m = s.character({0, 0, 0});
        s.walk(m, {}, 5);
        s.walk(m, {2, 0, 0}, 100);
        Vec3 p = s.world.mover_position(m);
        if (c.climbs)
        {
            EXPECT_NEAR(p.x, 4, 0.1f);
            EXPECT_NEAR(p.y, c.height, 0.02f);
            EXPECT_TRUE(s.world.is_grounded(m));
        }
        else
        {
            EXPECT_NEAR(p.x, 1 - radius, 0.03f);
            EXPECT_NEAR(p.y, 0, 0.02f);
        }
    }
}

TEST(PhysicsMover, KeepsToTheGroundGoingDownSteps)
{
    Scene s;
    // Three steps of 0.2 going down along x: tops at 0.6, 0.4, 0.2, then the floor.
    for (int i = 0; i < 3; ++i)
        s.block({float(i), 0.3f - 0.1f * float(i), 0}, {0.5f, 0.3f - 0.1f * float(i), 2});
    // Starts on the highest step, which spans x = -0.5 to 0.5 with its top at 0.6.
    MoverId m = s.character({-0.1f, 0.6f, 0});
    s.walk(m, {}, 5);
    ASSERT_TRUE(s.world.is_grounded(m));
    int airborne = 0;
    // Covers 120 * 0.02 * 1.5 = 3.6 m, from x = -0.1 to 3.5, past the last step's end at 2.5. It
    // walks one step at a time so that a single airborne step is counted. Gravity alone would need
    // about ten steps to drop 0.2, so staying grounded means the mover is held down to the ground.
    for (int i = 0; i < 120; ++i)
    {
        s.walk(m, {1.5f, 0, 0}, 1);
        airborne += s.world.is_grounded(m) ? 0 : 1;
    }
    EXPECT_EQ(airborne, 0);
    EXPECT_NEAR(s.world.mover_position(m).y, 0, 0.02f);
}

TEST(PhysicsMover, WalksUpGentleSlopesButNotSteepOnes)
{
    struct Case
    {
        const char* name;
        float degrees;
        bool climbs;
    };
    const Case cases[] = {{"20 degrees", 20, true}, {"60 degrees", 60, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scene s;
        // A long ramp rising along +x from x = 1, turned about z.
        float a = c.degrees * deg_to_rad;
        float half_length = 6;
        // Goes half the length up the slope from x = 1, then down by the thickness so that the
        // lower edge of the top face lies at y = 0. That edge is at x = 1 - 0.2 * sin(a): about
        // 0.93 at 20 degrees and 0.83 at 60.
        Vec3 center{1 + half_length * std::cos(a), half_length * std::sin(a) - 0.2f * std::cos(a), 0};
        s.block(center, {half_length, 0.2f, 3}, Quat::angle_axis(a, {0, 0, 1}));
        MoverId m = s.character({0, 0, 0});
        s.walk(m, {}, 5);
        s.walk(m, {2, 0, 0}, 100);
        Vec3 p = s.world.mover_position(m);
        // At 20 degrees the ramp is about 0.93 high at x = 3.5, so both limits hold only if it
        // really walked up. At 60 degrees it must stay near the foot.
        if (c.climbs)
        {
            EXPECT_GT(p.x, 3.5f);
            EXPECT_GT(p.y, 0.8f);
        }
        else
        {
            EXPECT_LT(p.x, 1.2f);
            EXPECT_LT(p.y, 0.4f);
        }
    }
}

TEST(PhysicsMover, ALongWalkIntoWallsAndCornersNeitherPassesThroughNorSticks)
{
    Scene s;
    // A walled yard 16 m across, with square and turned pillars standing by its walls and in its corners, a low
    // step to climb and one leaning block.
    constexpr float yard = 8;
    // The inner faces lie at 8 on each side, and the half length of 9 makes the walls overlap at
    // the corners, leaving no gap there.
    s.block({0, 1.5f, yard + 0.5f}, {yard + 1, 1.5f, 0.5f});
    s.block({0, 1.5f, -yard - 0.5f}, {yard + 1, 1.5f, 0.5f});
    s.block({yard + 0.5f, 1.5f, 0}, {0.5f, 1.5f, yard + 1});
    s.block({-yard - 0.5f, 1.5f, 0}, {0.5f, 1.5f, yard + 1});
    struct Pillar
    {
        Vec3 center;
        Vec3 half;
        float turn;
    };
    const Pillar pillars[] = {{{5, 1.5f, 5}, {1, 1.5f, 0.6f}, 0.7f},   {{-6, 1.5f, 6.5f}, {0.8f, 1.5f, 0.8f}, 0},
                              {{6.5f, 1.5f, -6}, {0.5f, 1.5f, 1.2f}, -0.4f}, {{-5, 1.5f, -2}, {0.3f, 1.5f, 2}, 1.2f},
                              {{0, 1.5f, 7.2f}, {1.5f, 1.5f, 0.4f}, 0.2f}};
    for (const Pillar& p : pillars)
        s.block(p.center, p.half, Quat::angle_axis(p.turn, {0, 1, 0}));
    // Its top is at 0.2, lower than the 0.25 step climbed in the test above. This block and the
    // leaning one are not in `pillars`, so clear() does not look at them.
    s.block({2, 0.1f, -3}, {1.5f, 0.1f, 1.5f});
    s.block({-3, 0.4f, 3}, {1, 0.2f, 1}, Quat::angle_axis(0.3f, {1, 0, 1}));

    // Whether the capsule at `feet` stands clear of the walls and the square and turned pillars (less a
    // millimetre or two of tolerance).
    auto clear = [&](Vec3 feet) {
        constexpr float room = radius - 0.002f;
        // The centre may come no nearer to a wall than `room`: anything beyond 8 - 0.398 = 7.602
        // counts as inside it.
        if (std::abs(feet.x) > yard - room || std::abs(feet.z) > yard - room)
            return false;
        for (const Pillar& p : pillars)
        {
            float c = std::cos(p.turn);
            float sn = std::sin(p.turn);
            float dx = feet.x - p.center.x;
            float dz = feet.z - p.center.z;
            // Into the pillar's frame: the inverse of its turn about y.
            float lx = c * dx - sn * dz;
            float lz = sn * dx + c * dz;
            // How far the point lies outside the pillar's rectangle on each axis, zero when it is
            // within. Together they give the distance to the nearest edge or corner. For the
            // unturned pillar at (-6, 6.5) with half 0.8, feet at (-4.9, 6.5) give ox = 0.3 and oz
            // = 0, which is less than 0.398 and so not clear. Height plays no part.
            float ox = std::max(std::abs(lx) - p.half.x, 0.0f);
            float oz = std::max(std::abs(lz) - p.half.z, 0.0f);
            if (std::sqrt(ox * ox + oz * oz) < room)
                return false;
        }
        return true;
    };

    MoverId m = s.character({0, 0, 0});
    s.walk(m, {}, 5);
    // A fixed seed gives the same headings on each run, so a failing leg can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned arithmetic wraps around, which this generator relies on. The result drops the
        // low 8 bits and divides the other 24 by 2^24, giving a value from 0 up to but not
        // including 1 that a float holds exactly.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int leg = 0; leg < 60; ++leg)
    {
        // Half a second at running speed in a random direction, most of them ending against something.
        float heading = next() * 360 * deg_to_rad;
        Vec3 velocity{6 * std::cos(heading), 0, 6 * std::sin(heading)};
        for (int i = 0; i < 25; ++i)
        {
            // One step at a time, so that a brief pass into a wall is caught as well, not just
            // where the leg ends.
            s.walk(m, velocity, 1);
            Vec3 p = s.world.mover_position(m);
            ASSERT_TRUE(clear(p)) << "leg " << leg << " at " << p.x << " " << p.y << " " << p.z;
            ASSERT_GT(p.y, -0.02f) << "leg " << leg;
        }
        // Wherever it ended, it can walk off: at least two of the four ways along the axes are open (a corner
        // closes two).
        Vec3 at = s.world.mover_position(m);
        int open = 0;
        const Vec3 ways[] = {{3, 0, 0}, {-3, 0, 0}, {0, 0, 3}, {0, 0, -3}};
        for (Vec3 way : ways)
        {
            // Every way is tried from the same spot; otherwise one try would change the start of
            // the next.
            s.world.set_mover_position(m, at);
            s.walk(m, way, 10);
            Vec3 moved = s.world.mover_position(m) - at;
            // An open way gives 10 * 0.02 * 3 = 0.6 m, so a quarter of that counts as open. Height
            // is left out, so that falling or climbing does not count as getting away.
            if (std::sqrt(moved.x * moved.x + moved.z * moved.z) > 0.15f)
                ++open;
        }
        EXPECT_GE(open, 2) << "leg " << leg << " at " << at.x << " " << at.z;
        // Undoes the four tries, so the next leg goes on from where this one ended, after a few
        // still steps to settle.
        s.world.set_mover_position(m, at);
        s.walk(m, {}, 3);
    }
}

TEST(PhysicsMover, OtherMoversAndKinematicBodiesBlockButDynamicBodiesDoNot)
{
    Scene s;
    MoverId m = s.character({0, 0, 0});
    MoverId other = s.character({3, 0, 0});
    s.walk(m, {}, 5);
    s.walk(m, {2, 0, 0}, 100);
    // Unblocked it would reach x = 4. Two capsules touch when their centres are two radii apart,
    // so it stops at 3 - 0.8 = 2.2.
    EXPECT_NEAR(s.world.mover_position(m).x, 3 - 2 * radius, 0.03f);
    EXPECT_NEAR(s.world.mover_position(other).x, 3, 1e-4f) << "movers push nothing";

    Scene k;
    BodyId gate = k.world.create_body({.position = {3, 1, 0}, .kinematic = true});
    k.world.create_collider({.shape = Shape::box({0.5f, 1, 2}), .body = gate});
    MoverId a = k.character({0, 0, 0});
    k.walk(a, {2, 0, 0}, 100);
    // The gate's near face is at 3 - 0.5 = 2.5.
    EXPECT_NEAR(k.world.mover_position(a).x, 2.5f - radius, 0.03f);

    Scene d;
    BodyId crate = d.world.create_body({.position = {3, 0.5f, 0}});
    d.world.create_collider({.shape = Shape::box({0.5f, 0.5f, 0.5f}), .body = crate});
    MoverId b = d.character({0, 0, 0});
    d.walk(b, {2, 0, 0}, 100);
    // The crate spans x = 2.5 to 3.5, so ending near 4 means the mover walked through it; the next
    // check shows that the crate was not pushed along.
    EXPECT_GT(d.world.mover_position(b).x, 3.9f);
    EXPECT_NEAR(d.world.body_position(crate).x, 3, 0.01f);
}

TEST(PhysicsMover, MoversInsideEachOtherDriveNeitherAndWalkOutFreely)
{
    Scene s;
    MoverId m = s.character({0, 0, 0});
    MoverId other = s.world.create_mover({.position = {0, 0, 0},
                                          .center = {0, 0.9f, 0},
                                          .radius = radius,
                                          .height = 1.8f,
                                          .layer = *s.world.layer_index("players"),
                                          .group = 7});
    // A character also carries a collider of its own for rays, grouped with its mover.
    s.world.create_collider({.shape = Shape::capsule(radius, 1.8f),
                             .position = {0, 0.9f, 0},
                             .layer = *s.world.layer_index("players"),
                             .group = 7});
    // The other one is put every step where its own member last had it: just beside, then on top of this one.
    for (int i = 0; i < 100; ++i)
    {
        // Alternates between x = 0 and 0.3, both closer than the 0.8 at which the capsules touch,
        // so the two overlap throughout. The last pass leaves it at 0.3. The grouped collider is
        // not moved along and stays at x = 0.
        s.world.set_mover_position(other, {i % 2 ? 0.3f : 0.0f, 0, 0});
        s.world.simple_move(m, {}, dt);
        s.world.step(dt);
    }
    EXPECT_NEAR(s.world.mover_position(m).x, 0, 1e-3f) << "no drive, no drift";
    EXPECT_NEAR(s.world.mover_position(m).z, 0, 1e-3f);
    s.walk(m, {0, 0, 2}, 50);
    EXPECT_NEAR(s.world.mover_position(m).z, 2, 0.05f) << "walks out of the overlap at its own speed";
    // Going straight back would end at z = 0, only 0.3 from the other. The check measures the
    // distance between the two rather than z, because the mover may slide sideways around it.
    s.walk(m, {0, 0, -2}, 50);
    Vec3 apart = s.world.mover_position(m) - s.world.mover_position(other);
    EXPECT_GT(length(Vec3{apart.x, 0, apart.z}), 2 * radius - 0.03f) << "once out, the other blocks it again";
}

TEST(PhysicsMover, IsPushedOutOfWhatItWasPutInto)
{
    Scene s;
    s.block({1, 1, 0}, {0.5f, 1, 1});
    // The block's near face is at x = 0.5 and the capsule reaches 0.3 + 0.4 = 0.7, so it starts
    // 0.2 deep. It must be pushed back along x, not lifted onto the block.
    MoverId m = s.character({0.3f, 0, 0});
    s.walk(m, {}, 3);
    EXPECT_LT(s.world.mover_position(m).x, 0.5f - radius + 0.02f);
    EXPECT_NEAR(s.world.mover_position(m).y, 0, 0.05f);
}

TEST(PhysicsMover, APushOutOfAThickBlockStillMeetsTheWallBeyondIt)
{
    // Put 1.3 m deep into a block, further than a walking step reaches, and pushed out beside a wall whose face
    // is at x = 1.85: the walk in the same move must stop at that wall, not step into it.
    Scene s;
    // Spans x = -1 to 1, so from x = 0.1 the way out to the right is 0.9 plus the radius, 1.3 in
    // all.
    s.block({0, 3, 0}, {1, 3, 5});
    s.block({2.35f, 1, 0}, {0.5f, 1, 5});
    MoverId m = s.character({0.1f, 0, 0});
    // A single move must do both: get out to about x = 1.4, then walk. Its 6 * 0.02 = 0.12 would
    // lead to 1.52, but the wall allows no more than 1.85 - 0.4 = 1.45.
    ASSERT_TRUE(s.world.simple_move(m, {6, 0, 0}, dt));
    float x = s.world.mover_position(m).x;
    EXPECT_GT(x, 1 + radius) << "out of the block";
    EXPECT_LE(x, 1.85f - radius) << "held off by the wall beyond it";
}

TEST(PhysicsMover, StandingStillNoticesEveryChangeAroundIt)
{
    // A character that has stood still for a while, then one thing changes under or beside it.
    struct Case
    {
        const char* what;
        std::function<void(Scene&)> change;
        std::function<void(Scene&, MoverId)> check;
    };
    // Shared by the cases that take the floor away: the 20 steps after the change are 0.4 s, a
    // fall of about 0.78, so 0.5 is surely passed.
    auto falls = [](Scene& s, MoverId m) {
        EXPECT_FALSE(s.world.is_grounded(m));
        EXPECT_LT(s.world.mover_position(m).y, -0.5f);
    };
    // In the lowered cases the top moves to -0.7 + 0.5 = -0.2. In the last case the block's near
    // face is at 0.5 - 0.3 = 0.2, inside the capsule, so the mover must be pushed back to about x
    // = -0.2.
    const Case cases[] = {
        {"floor switched off", [](Scene& s) { s.world.set_enabled(s.floor, false); }, falls},
        {"floor removed", [](Scene& s) { s.world.remove_collider(s.floor); }, falls},
        {"floor no longer meets players",
         [](Scene& s) { s.world.set_layers_collide(default_layer, *s.world.layer_index("players"), false); }, falls},
        {"floor lowered by 0.2",
         [](Scene& s) { s.world.set_collider_pose(s.floor, {0, -0.7f, 0}, {}); },
         [](Scene& s, MoverId m) {
             EXPECT_TRUE(s.world.is_grounded(m));
             EXPECT_NEAR(s.world.mover_position(m).y, -0.2f, 0.02f);
         }},
        {"floor replaced by a lower one",
         [](Scene& s) {
             s.world.remove_collider(s.floor);
             // Stores the new id, because the old one went with the removed collider.
             s.floor = s.block({0, -0.7f, 0}, {30, 0.5f, 30});
         },
         [](Scene& s, MoverId m) { EXPECT_NEAR(s.world.mover_position(m).y, -0.2f, 0.02f); }},
        {"block placed into it", [](Scene& s) { s.block({0.5f, 1, 0}, {0.3f, 1, 1}); },
         [](Scene& s, MoverId m) { EXPECT_LT(s.world.mover_position(m).x, 0.2f - radius + 0.02f); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Scene s;
        MoverId m = s.character({0, 0, 0});
        // Rests long enough for the mover to be standing still on the ground; the change must be
        // noticed from that state.
        s.walk(m, {}, 10);
        ASSERT_TRUE(s.world.is_grounded(m));
        c.change(s);
        s.walk(m, {}, 20);
        c.check(s, m);
    }
}

TEST(PhysicsMover, IsSeenByRaysOverlapsAndTriggersUntilRemoved)
{
    Scene s;
    Layer players = *s.world.layer_index("players");
    ColliderId pickup = s.world.create_collider({.shape = Shape::box({0.3f, 0.3f, 0.3f}),
                                                 .position = {3, 0.3f, 0},
                                                 .layer = *s.world.layer_index("items"),
                                                 .trigger = true});
    MoverId m = s.character({0, 0, 0}, 42);
    ColliderId capsule = s.world.mover_collider(m);
    EXPECT_EQ(s.world.collider_mover(capsule), m);

    // Cast before any step, so the new capsule must be visible at once. The mask keeps the floor
    // and the pickup out of the result. The ray meets the capsule's side at x = -0.4, 4.6 from its
    // start.
    auto hit = s.world.raycast({-5, 1, 0}, {1, 0, 0}, 10, LayerMask::of(players));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, capsule);
    EXPECT_EQ(hit->user, 42u);
    EXPECT_NEAR(hit->distance, 5 - radius, 3e-3f);
    EXPECT_EQ(s.world.overlap_sphere({0, 1.5f, 0.5f}, 0.2f, LayerMask::of(players)).size(), 1u);

    int entries = 0;
    for (int i = 0; i < 100; ++i)
    {
        s.walk(m, {2, 0, 0}, 1);
        // Read after every step, since the list is about the latest step. The capsule overlaps the
        // pickup from about x = 2.3 to 3.7, some 35 steps, yet the total must be 1: only the entry
        // is reported.
        for (const TriggerContact& c : s.world.trigger_contacts())
        {
            EXPECT_EQ(c.trigger, pickup);
            EXPECT_EQ(c.other, capsule);
            ++entries;
        }
    }
    EXPECT_EQ(entries, 1);

    // The capsule belongs to the mover and cannot be removed by itself; remove_mover takes both,
    // and both ids become invalid.
    EXPECT_FALSE(s.world.remove_collider(capsule)) << "goes with the mover";
    ASSERT_TRUE(s.world.remove_mover(m));
    EXPECT_FALSE(s.world.is_valid(m));
    EXPECT_FALSE(s.world.is_valid(capsule));
    EXPECT_FALSE(s.world.raycast({-5, 1, 0}, {1, 0, 0}, 100, LayerMask::of(players)));
    // With a removed id, moving and removing report false and the position reads as zero.
    EXPECT_FALSE(s.world.simple_move(m, {1, 0, 0}, dt));
    EXPECT_FALSE(s.world.remove_mover(m));
    EXPECT_EQ(s.world.mover_position(m), Vec3{});
}

TEST(PhysicsMover, RaysFindTheMoverWhereItWasLastPutOrMoved)
{
    // The capsule's bounds change only when it is placed or moved, never by the step: each must refresh them.
    Scene s;
    Layer players = *s.world.layer_index("players");
    MoverId m = s.character({0, 0, 0});
    // Casts straight down from y = 10 at the given x and is true only if the first player-layer
    // hit is this mover's own capsule.
    auto sees_at = [&](float x) {
        auto hit = s.world.raycast({x, 10, 0}, {0, -1, 0}, 20, LayerMask::of(players));
        return hit && hit->collider == s.world.mover_collider(m);
    };
    s.walk(m, {}, 3);
    ASSERT_TRUE(sees_at(0));
    ASSERT_TRUE(s.world.set_mover_position(m, {6, 0, 0}));
    EXPECT_TRUE(sees_at(6)) << "at once after a placement";
    EXPECT_FALSE(sees_at(0));
    s.world.step(dt);
    s.world.step(dt);
    EXPECT_TRUE(sees_at(6)) << "steps leave a resting mover where it is";
    // 25 moves of 0.2 take it from x = 6 to 1 without a world step, so the ray below can find it
    // only if the moves themselves refreshed the bounds.
    for (int i = 0; i < 25; ++i)
        s.world.simple_move(m, {-10, 0, 0}, dt);
    EXPECT_NEAR(s.world.mover_position(m).x, 1, 0.05f);
    EXPECT_TRUE(sees_at(1)) << "at once after moves, before any step";
    EXPECT_FALSE(sees_at(6));
}

TEST(PhysicsMover, TeleportsAndRefusesBadMoves)
{
    Scene s;
    MoverId m = s.character({0, 0, 0});
    s.walk(m, {}, 5);
    ASSERT_TRUE(s.world.is_grounded(m));
    ASSERT_TRUE(s.world.set_mover_position(m, {5, 2, 5}));
    EXPECT_EQ(s.world.mover_position(m), (Vec3{5, 2, 5}));
    // Being put 2 m up clears the grounded state at once, before any move or step.
    EXPECT_FALSE(s.world.is_grounded(m));

    int warnings = 0;
    // The world was given this log, so its warnings arrive here. The three bad calls below must
    // give one each.
    s.log.set_sink([&](base::LogLevel level, std::string_view, std::string_view) {
        warnings += level == base::LogLevel::warning ? 1 : 0;
    });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(s.world.simple_move(m, {nan, 0, 0}, dt));
    EXPECT_FALSE(s.world.simple_move(m, {1, 0, 0}, -dt));
    EXPECT_FALSE(s.world.simple_move(m, {1, 0, 0}, nan));
    EXPECT_EQ(warnings, 3);
    // A stopped clock moves nothing, without a warning for each character in each frame.
    EXPECT_FALSE(s.world.simple_move(m, {1, 0, 0}, 0));
    EXPECT_EQ(warnings, 3);
    // The sink refers to the local `warnings`, which is destroyed before the Scene, so it is taken
    // off while the counter still exists.
    s.log.set_sink({});
    EXPECT_FALSE(s.world.set_mover_position(m, {nan, 0, 0}));
    // A refused placement leaves the mover exactly where it was.
    EXPECT_EQ(s.world.mover_position(m), (Vec3{5, 2, 5}));

    s.world.set_enabled(s.world.mover_collider(m), false);
    EXPECT_FALSE(s.world.simple_move(m, {1, 0, 0}, dt)) << "a disabled mover does not move";

    // A capsule needs a height of at least twice its radius, here 1.0, so 0.5 is refused and the
    // id returned is none.
    EXPECT_TRUE(s.world.create_mover({.radius = 0.5f, .height = 0.5f}).is_none());
    EXPECT_TRUE(s.world.create_mover({.slope_limit = 120}).is_none());
}

} // namespace
} // namespace platform
