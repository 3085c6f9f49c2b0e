// The bot brain on a real navigation mesh and real physics: the scan's choice, aiming, walls, items, death and a
// level without a mesh.
#include "ai/bot.h"
#include "combat/player_controller.h"
#include "combat/weapon.h"
#include "match/level_object.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/nav.h"
#include "platform/physics_components.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace platform;
using test::pump;

struct Box
{
    Vec3 centre;
    Vec3 size;
};

/// The 40 x 40 room of make_room_world, with `walls` in it and a navigation mesh built from floor and walls.
std::unique_ptr<World> arena(std::initializer_list<Box> walls = {}, bool with_mesh = true)
{
    auto w = test::make_room_world();
    NavBuildInput in;
    in.add_box({0, -0.25f, 0}, {20, 0.25f, 20});
    for (const Box& b : walls)
    {
        test::add_block(*w, b.centre, b.size, "wall");
        in.add_box(b.centre, b.size * 0.5f);
    }
    if (with_mesh)
    {
        auto mesh = NavMesh::build(in, w->log());
        if (!mesh.ok())
            throw std::runtime_error(mesh.error().text());
        w->set_navigation(std::make_unique<NavMesh>(std::move(mesh.value())));
    }
    return w;
}

/// A bot with its brain on, destinations drawn in [-half, half] on both axes.
test::Spawned brain_bot(World& w, Vec3 at, float half = 0, float reaction = 1, int id = -2001)
{
    auto s = test::spawn_bot(w, at, id);
    game::bot& brain = *s.body().get_component<game::bot>();
    brain.max_map_x = half;
    brain.max_map_z = half;
    brain.set_enabled(true);
    brain.Init(reaction);
    return s;
}

game::bot& brain_of(const test::Spawned& s)
{
    return *s.body().get_component<game::bot>();
}

/// Angle in degrees between the character's facing and the flat direction to `p`.
float angle_to(const test::Spawned& s, Vec3 p)
{
    Vec3 f = s.body().forward();
    Vec3 d = p - s.body().position();
    float c = (f.x * d.x + f.z * d.z) / (std::hypot(f.x, f.z) * std::hypot(d.x, d.z));
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * 180.0f / 3.14159265f;
}

TEST(Bot, TheScanPicksTheNearestLivingOtherCharacterAndTheFirstOnATie)
{
    struct Other
    {
        Vec3 at;
        bool dead = false;
    };
    struct Case
    {
        const char* name;
        std::vector<Other> others;
        int expected; // index into others, -1 for none
    };
    const Case cases[] = {
        {"3 units before 4", {{{3, 0.1f, 0}}, {{0, 0.1f, 4}}}, 0},
        {"4 units before 3", {{{4, 0.1f, 0}}, {{0, 0.1f, -3}}}, 1},
        {"a tie goes to the one the query returns first", {{{3, 0.1f, 0}}, {{-3, 0.1f, 0}}}, 0},
        {"the dead are passed over", {{{2, 0.1f, 0}, true}, {{0, 0.1f, 4}}}, 1},
        {"outside the scan sphere", {{{7, 0.1f, 0}}, {{0, 0.1f, 7}}}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = arena();
        auto me = brain_bot(*w, {0, 0.1f, 0});
        std::vector<test::Spawned> others;
        for (std::size_t i = 0; i < c.others.size(); ++i)
            others.push_back(test::spawn_bot(*w, c.others[i].at, -2100 - int(i)));
        for (std::size_t i = 0; i < c.others.size(); ++i)
            if (c.others[i].dead)
                others[i].controller().health = 0;
        pump(*w, 2);
        brain_of(me).ScanForEnemys();
        game::player_controller* picked = brain_of(me).enemy_pc.get();
        if (c.expected < 0)
            EXPECT_EQ(picked, nullptr);
        else
            EXPECT_EQ(picked, others[std::size_t(c.expected)].pc.get());
        float t = brain_of(me).enemy_scan_time;
        EXPECT_TRUE(t >= 0.1f && t <= 0.5f) << "the next scan comes after a fresh interval, " << t;
    }
}

TEST(Bot, AnEnemyThatWalksAwayStaysUntilAScanFindsOnlyTheBotItself)
{
    auto w = arena();
    auto me = brain_bot(*w, {0, 0.1f, 0});
    auto enemy = test::spawn_bot(*w, {3, 0.1f, 0}, -2101);
    // Money beside the bot: one more collider in every scan, and no item to head for.
    SceneObject& item = w->create_object("money");
    item.set_layer(int(*w->physics().layer_index("items")));
    item.set_position({-2, 0.5f, 0});
    item.add_component<SphereCollider>().is_trigger = true;
    pump(*w, 2);
    game::bot& brain = brain_of(me);
    brain.ScanForEnemys();
    ASSERT_EQ(brain.enemy_pc.get(), enemy.pc.get());

    enemy.body().get_component<CharacterMover>()->set_position({12, 0.1f, 0});
    pump(*w, 1);
    brain.ScanForEnemys();
    EXPECT_EQ(brain.enemy_pc.get(), enemy.pc.get()) << "out of the sphere, but the item keeps the count above two";

    w->destroy(item);
    pump(*w, 1);
    brain.ScanForEnemys();
    EXPECT_EQ(brain.enemy_pc.get(), nullptr) << "the bot's own two colliders alone: the enemy is forgotten";
}

TEST(Bot, ReactionTimeSetsHowFastTheAimFollowsAndZeroFiresWithoutTurning)
{
    struct Case
    {
        float reaction;
        bool faces_enemy;
    };
    for (Case c : {Case{0.0f, false}, Case{10.0f, true}})
    {
        SCOPED_TRACE(c.reaction);
        auto w = arena();
        // Destinations all near the origin: the bot stands where it is and faces +z.
        auto me = brain_bot(*w, {0, 0.1f, 0}, 0, c.reaction);
        auto enemy = test::spawn_bot(*w, {3, 0.1f, 0}, -2101);
        enemy.controller().health = 1000;
        pump(*w, 40);
        ASSERT_EQ(brain_of(me).enemy_pc.get(), enemy.pc.get());
        pump(*w, 30);
        EXPECT_TRUE(test::weapon_of(me, 0).shooting) << "an enemy is fired at whether or not the aim has caught up";
        EXPECT_EQ(angle_to(me, enemy.body().position()) < 10, c.faces_enemy);
    }
}

TEST(Bot, ADeadEnemyIsDroppedAndTheFireStops)
{
    auto w = arena();
    auto me = brain_bot(*w, {0, 0.1f, 0}, 0, 5);
    auto enemy = test::spawn_bot(*w, {3, 0.1f, 0}, -2101);
    pump(*w, 40);
    ASSERT_EQ(brain_of(me).enemy_pc.get(), enemy.pc.get());
    enemy.controller().health = 0;
    // The enemy's death and the bot's look at it fall in one frame or two, in either order of the two steps.
    pump(*w, 2);
    EXPECT_EQ(brain_of(me).enemy_pc.get(), nullptr);
    pump(*w, 1);
    EXPECT_FALSE(test::weapon_of(me, 0).shooting);
}

TEST(Bot, ADeadBotNeitherMovesTurnsFiresNorScans)
{
    auto w = arena();
    auto me = brain_bot(*w, {0, 0.1f, 0}, 15);
    auto enemy = test::spawn_bot(*w, {3, 0.1f, 0}, -2101);
    pump(*w, 40);
    game::bot& brain = brain_of(me);
    me.controller().health = 0;
    pump(*w, 2);
    Vec3 at = me.body().position();
    float scan_timer = brain.enemy_scan_timer;
    pump(*w, 60);
    EXPECT_LT(distance(me.body().position(), at), 0.3f) << "only the ragdoll settling";
    EXPECT_EQ(brain.enemy_scan_timer, scan_timer);
    EXPECT_FALSE(test::weapon_of(me, 0).shooting);
}

TEST(Bot, ItWalksAroundAWallAndNeverThroughIt)
{
    // A wall across the room, open at both ends.
    const Box wall{{0, 1.5f, 0}, {24, 3, 1}};
    auto w = arena({wall});
    auto me = brain_bot(*w, {0, 0.1f, -5});
    game::bot& brain = brain_of(me);
    Vec3 goal{0, 0, 5};
    brain.CalculateNewPath(goal, true);
    ASSERT_FALSE(brain.path.corners.empty());
    float closest = 1e9f;
    for (int i = 0; i < 900 && closest > 0.5f; ++i)
    {
        pump(*w, 1);
        Vec3 p = me.body().position();
        ASSERT_FALSE(std::abs(p.x) < 12 && std::abs(p.z) < 0.5f) << "inside the wall at frame " << i;
        closest = std::min(closest, std::hypot(p.x - goal.x, p.z - goal.z));
    }
    EXPECT_LT(closest, 0.5f) << "the bot got round the wall to its destination";
}

TEST(Bot, AWallHidesACharacterFromTheScanAndHoldsTheFire)
{
    auto w = arena({{{0, 1.5f, 0}, {6, 3, 0.4f}}});
    auto me = brain_bot(*w, {0, 0.1f, -2}, 0, 5);
    auto behind = test::spawn_bot(*w, {0, 0.1f, 2}, -2101);
    pump(*w, 40);
    game::bot& brain = brain_of(me);
    brain.ScanForEnemys();
    EXPECT_EQ(brain.enemy_pc.get(), nullptr) << "4 units away, but behind the wall";

    // An enemy picked in the open that then went behind the wall is kept, but not fired at.
    brain.enemy_pc = behind.pc;
    pump(*w, 3);
    EXPECT_FALSE(test::weapon_of(me, 0).shooting);
}

TEST(Bot, TheFirstItemInTheSphereBecomesTheDestinationAndASecondWaitsForItsTurn)
{
    auto w = arena();
    auto me = brain_bot(*w, {0, 0.1f, 0});
    Layer items = *w->physics().layer_index("items");
    auto item = [&](Vec3 at) -> game::pickuped_object& {
        SceneObject& o = w->create_object("item");
        o.set_layer(int(items));
        o.set_position(at);
        o.add_component<SphereCollider>().is_trigger = true;
        return o.add_component<game::pickuped_object>();
    };
    // Money on the items layer is not a pickup item: the bot walks past it.
    SceneObject& money = w->create_object("money");
    money.set_layer(int(items));
    money.set_position({2, 0.5f, 0});
    money.add_component<SphereCollider>().is_trigger = true;
    game::pickuped_object& first = item({4, 0.5f, 0});
    game::pickuped_object& second = item({-1, 0.5f, 2});
    pump(*w, 1);
    game::bot& brain = brain_of(me);
    brain.ScanForEnemys();
    ASSERT_EQ(brain.obj_to_pickup.get(), &first) << "the first returned, not the nearest";
    ASSERT_TRUE(brain.destination());
    EXPECT_LT(std::hypot(brain.destination()->x - 4, brain.destination()->z), 0.6f);

    brain.ScanForEnemys();
    EXPECT_EQ(brain.obj_to_pickup.get(), &first);
    w->destroy(first.object());
    pump(*w, 1);
    brain.ScanForEnemys();
    EXPECT_EQ(brain.obj_to_pickup.get(), &second);
}

TEST(Bot, DestinationsLieInTheLevelAreaAndCornersCountOnTheGroundPlane)
{
    auto w = arena();
    auto me = brain_bot(*w, {0, 0.1f, 0}, 8);
    game::bot& brain = brain_of(me);
    for (int i = 0; i < 40; ++i)
    {
        brain.CalculateNewPath({}, false);
        ASSERT_TRUE(brain.destination());
        // The mesh point lies within 2 units of a target drawn in [-8, 8].
        EXPECT_LE(std::abs(brain.destination()->x), 10.0f);
        EXPECT_LE(std::abs(brain.destination()->z), 10.0f);
    }

    // A corner high above the bot, 0.05 away on the ground: reached. At a frame rate where one step is longer
    // than 0.1, a corner within one step is reached too rather than overshot.
    struct Case
    {
        const char* name;
        Vec3 offset;
        float dt;
    };
    const Case cases[] = {{"height does not count", {0, 3, 0.05f}, 0.02f}, {"one long step", {0, 0, 0.2f}, 0.1f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vec3 p = me.body().position();
        brain.path.corners = {p + c.offset, p + Vec3{0, 0, 10}};
        brain.cur_point_index = 0;
        pump(*w, 1, c.dt);
        EXPECT_EQ(brain.cur_point_index, 1);
    }
}

TEST(Bot, WithoutANavigationMeshItStandsAndStartsWalkingOnceThereIsOne)
{
    auto w = arena({}, false);
    auto me = brain_bot(*w, {0, 0.1f, 0}, 10);
    game::bot& brain = brain_of(me);
    EXPECT_TRUE(brain.path.corners.empty());
    Vec3 at = me.body().position();
    pump(*w, 60);
    Vec3 now = me.body().position();
    EXPECT_LT(std::hypot(now.x - at.x, now.z - at.z), 0.05f);

    NavBuildInput in;
    in.add_box({0, -0.25f, 0}, {20, 0.25f, 20});
    w->set_navigation(std::make_unique<NavMesh>(std::move(NavMesh::build(in, w->log()).value())));
    pump(*w, 60);
    EXPECT_FALSE(brain.path.corners.empty());
    EXPECT_GT(distance(me.body().position(), at), 0.5f);
}

TEST(Bot, KillsAStandingCharacterInTheSameGameTimeAtAFastOrASlowFrameRate)
{
    // Fire rate, scans and aim count seconds, not frames: with the gun (ten hits of one point, one shot every half
    // second) a bot kills a character standing 3 units away in five to six seconds of game time, on a desktop's
    // frame rate and on a slow phone's alike.
    for (float fps : {60.0f, 30.0f, 15.0f, 10.0f})
    {
        SCOPED_TRACE(fps);
        auto w = arena();
        auto me = brain_bot(*w, {0, 0.1f, 0}, 0, 0.5f);
        auto target = test::spawn_bot(*w, {3, 0.1f, 0}, -2101);
        const float dt = 1 / fps;
        float t = 0;
        while (!target.controller().is_dead && t < 20)
        {
            pump(*w, 1, dt);
            t += dt;
        }
        EXPECT_TRUE(target.controller().is_dead);
        EXPECT_GE(t, 4.4f) << "ten shots take nine intervals at least";
        EXPECT_LE(t, 7.0f);
    }
}

} // namespace
