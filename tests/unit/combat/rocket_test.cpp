// Rockets and explosions: the arming delay, one explosion per rocket, line of sight, full damage to every target in
// the blast, and reports only for the characters this member runs.
#include "combat/player_controller.h"
#include "combat/rocket.h"
#include "combat/weapon.h"
#include "net/net_view.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/animation.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using namespace platform;
using test::pump;

// Counts only top-level objects whose whole name matches; an object parented under another is not
// found.
int count_roots(World& w, std::string_view name)
{
    int n = 0;
    for (const auto& r : w.roots())
        if (r->name() == name)
            ++n;
    return n;
}

std::shared_ptr<game::Damage> record(int count, int owner)
{
    auto d = std::make_shared<game::Damage>();
    d->count = count;
    d->owner_id = owner;
    return d;
}

// Sets the delay and the speed before sending Init. With the default delay the rocket arms after
// 0.5 s * 10 = 5 units. Callers keep the result in a Ref, since the rocket destroys itself when it
// explodes and a plain reference would dangle.
game::rocket& launch(World& w, Vec3 at, float delay = 0.5f)
{
    auto made = w.instantiate("rocket", at, Quat::identity());
    EXPECT_TRUE(made.ok());
    auto* r = made.value()->get_component<game::rocket>();
    r->delay_time = delay;
    r->fly_speed = 10;
    w.send_message(*made.value(), "Init", record(5, 1));
    return *r;
}

// Sends Init straight after creating the explosion, with owner 1. The default count of 5 takes
// half of a character's 10 health, so a target struck twice would show.
void blast(World& w, Vec3 at, int count = 5)
{
    auto made = w.instantiate("explosion", at, Quat::identity());
    ASSERT_TRUE(made.ok());
    w.send_message(*made.value(), "Init", record(count, 1));
}

TEST(Rocket, PassesThroughEverythingUntilItArms)
{
    auto w = test::make_room_world();
    // The wall spans z 2.5 to 3.5, which the rocket crosses between 0.25 and 0.35 s, before it
    // arms at 0.5 s.
    test::add_block(*w, {0, 1, 3}, {3, 3, 1}, "thin_wall");
    Ref<game::rocket> r = launch(*w, {0, 1, 0});
    // 50 frames are one second, so at 10 units per second the rocket should be at z 10.
    pump(*w, 50);
    EXPECT_EQ(count_roots(*w, "explosion"), 0) << "the wall lay inside the first 5 units";
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->object().position().z, 10, 0.25f) << "a rocket that hits nothing flies on";
}

TEST(Rocket, ExplodesOnceAtItsFirstContactAfterArming)
{
    auto w = test::make_room_world();
    // The rocket is inside this block when it arms at 5 units, and touches the floor block as well.
    test::add_block(*w, {0, 1, 6}, {3, 3, 8}, "thick_wall");
    Ref<game::rocket> r = launch(*w, {0, 0.1f, 0});
    int frames = 0;
    // The Ref turning false marks the explosion. Checking before each frame that no explosion
    // exists yet shows that the blast and the end of the rocket fall in the same frame.
    while (r && frames < 100)
    {
        EXPECT_EQ(count_roots(*w, "explosion"), 0);
        pump(*w, 1);
        ++frames;
    }
    EXPECT_FALSE(r);
    // It may not go off before its 0.5 s delay, with a small allowance for rounding, and has to
    // within 0.1 s after it, as it is already inside the block.
    EXPECT_GE(frames * 0.02f, 0.5f - 1e-3f);
    EXPECT_LE(frames * 0.02f, 0.6f);
    EXPECT_EQ(count_roots(*w, "explosion"), 1);
}

TEST(Rocket, AWallThinnerThanOneStepsFlightStopsItWhereItArmsAndBeyond)
{
    struct Case
    {
        const char* name;
        float speed;  // units per second; a step of 0.02 s flies a fiftieth of it
        float wall_z; // centre of a wall 0.1 units thick; the rocket arms at speed * 0.2
    };
    // At 14 units per second a step covers 0.28 units, more than the 0.1 of the wall, so testing
    // only where each step ends could miss it. In the last case the rocket arms at z 20 and flies
    // 2 units a step: the wall at 21.1 lies between the stops at 20 and 22.
    const Case cases[] = {
        {"the template's speed, the wall where it arms", 14, 2.8f},
        {"the template's speed, the wall just beyond", 14, 3.0f},
        {"three walls' widths a step, the wall where it arms", 40, 8.0f},
        {"three walls' widths a step, the wall just beyond", 40, 8.5f},
        {"a step longer than the rocket, between two steps", 100, 21.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_room_world();
        test::add_block(*w, {0, 1, c.wall_z}, {3, 3, 0.1f}, "thin_wall");
        Ref<game::rocket> r = launch(*w, {0, 1, 0}, 0.2f);
        // Replaces the speed set by launch before the first frame runs, so the whole flight uses
        // the case's speed.
        r->fly_speed = c.speed;
        pump(*w, 50);
        EXPECT_FALSE(r) << "the rocket went through";
        // An explosion object has to be found a second after launch, as its position is the only
        // record of where the rocket stopped.
        SceneObject* blast_at = nullptr;
        for (const auto& o : w->roots())
            if (o->name() == "explosion")
                blast_at = o.get();
        ASSERT_TRUE(blast_at);
        // Touching the wall: its half thickness and the rocket's radius from the wall's middle, or inside it.
        EXPECT_NEAR(blast_at->position().z, c.wall_z, 0.05f + 0.15f + 0.01f);
    }
}

TEST(Rocket, TheBazookaLaunchesARocketOnEveryMember)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0}, 3);
    auto copy = test::spawn_remote(*w, {5, 0.1f, 0}, 2, 2, 1, 3);
    pump(*w, 2);
    test::weapon_of(me, 3).Shooting(false, true, false);
    me.controller().GetAuthoriterianShoot();
    // The second character belongs to another member. Its rocket has to appear here too, and both
    // are counted with no frame in between, so the shot itself creates them.
    copy.controller().GetAuthoriterianShoot();
    EXPECT_EQ(count_roots(*w, "rocket"), 2);
}

TEST(Explosion, HitsEverySeenTargetInFullAndNoneBehindCover)
{
    auto w = test::make_room_world();
    auto open_a = test::spawn_bot(*w, {2, 0.1f, 0}, 101);
    auto open_b = test::spawn_bot(*w, {-1, 0.1f, 2}, 102);
    auto hidden = test::spawn_bot(*w, {0, 0.1f, -3}, 103);
    // The cover spans z -1.75 to -1.45 and stands 3 units high, so it cuts the line from the blast
    // at the origin to the bot at z -3 and leaves the other two in view.
    test::add_block(*w, {0, 1.5f, -1.6f}, {4, 3, 0.3f}, "cover");
    pump(*w, 2);
    auto& events = test::record_events(*w);
    Vec3 a_at = open_a.body().position();
    blast(*w, {0, 1, 0});
    pump(*w, 1);
    auto hits = events.of(10);
    ASSERT_EQ(hits.size(), 2u) << "one report per character, though its object has two colliders";
    EXPECT_EQ(open_a.controller().health, 5);
    EXPECT_EQ(open_b.controller().health, 5);
    EXPECT_EQ(hidden.controller().health, 10);
    // In a hit report element 1 is the view of the character hit and elements 3 to 5 are the
    // direction, expected to be the unit vector from the blast's centre to the target's origin.
    for (const auto& e : hits)
        if (e.content.as_array()->at(1).as_int() == 101)
        {
            Vec3 dir{*e.content.as_array()->at(3).as_float(), *e.content.as_array()->at(4).as_float(),
                     *e.content.as_array()->at(5).as_float()};
            Vec3 expected = normalized(a_at - Vec3{0, 1, 0});
            EXPECT_NEAR(distance(dir, expected), 0, 1e-3);
        }
}

TEST(Explosion, OnlyTheMemberThatRunsATargetReportsIt)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {2, 0.1f, 0});
    auto copy = test::spawn_remote(*w, {-2, 0.1f, 0}, 2, 2);
    pump(*w, 2);
    auto& events = test::record_events(*w);
    // Both characters stand 2 units from the blast in plain view, so distance and cover cannot
    // explain why only one is reported. The copy keeps its 10 health because its own member would
    // have to report the hit.
    blast(*w, {0, 1, 0});
    pump(*w, 1);
    auto hits = events.of(10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].content.as_array()->at(1).as_int(), 1);
    EXPECT_EQ(copy.controller().health, 10);
}

TEST(Explosion, ABlastOnATargetsOriginReachesItGoingUp)
{
    auto w = test::make_room_world();
    auto bot = test::spawn_bot(*w, {0, 0, 0}, 101);
    pump(*w, 2);
    auto& events = test::record_events(*w);
    // The blast sits exactly on the target's origin, so the difference between the two is zero and
    // has no direction to normalize. The report must then carry straight up, a y of exactly 1, and
    // not a NaN.
    blast(*w, bot.body().position());
    pump(*w, 1);
    auto hits = events.of(10);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].content.as_array()->at(4).as_float(), 1.0f);
}

TEST(Explosion, LaysDownAPracticeTargetItSees)
{
    auto w = test::make_room_world();
    auto made = w->instantiate("practice_target", {3, 0, 0}, Quat::identity());
    ASSERT_TRUE(made.ok());
    pump(*w, 1);
    // The target is checked with no frame after the blast, so it has to go down while Init is
    // being handled.
    blast(*w, {1, 1, 0});
    EXPECT_TRUE(made.value()->get_component<Animator>()->get_bool("down"));
}

} // namespace
