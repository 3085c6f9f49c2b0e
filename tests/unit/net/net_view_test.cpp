// The character's network view: the follow step, the stream, the loopback of events 10 to 13, and what it drops.
#include "combat/player_controller.h"
#include "combat/weapon.h"
#include "net/net_view.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/audio.h"
#include "platform/net_client.h"
#include "platform/physics_components.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace platform;
using game::net_view;
using game::player_controller;
using test::pump;
using Array = Value::ObjectArray;

// Content of event 10: points, target, attacker and the three parts of the direction. The order
// and the types matter, as the receiver checks for six elements and refuses a text in place of a
// number.
Value damage_content(int count, int target, int attacker, Vec3 dir = {0, 0, 1})
{
    return Value(Array{Value(count), Value(target), Value(attacker), Value(dir.x), Value(dir.y), Value(dir.z)});
}

TEST(NetView, ARemoteCopyTakesThePositionAtOnceAndTurnsByTheFrameTime)
{
    auto w = test::make_room_world();
    auto copy = test::spawn_remote(*w, {0, 0, 0}, 2, 2);
    net_view& v = copy.view();
    // With a speed of 1 the share of the turn equals the frame time, 0.1 for a frame of 0.1 s. The
    // position ignores its speed and arrives in full.
    v.net_move_speed = 1;
    v.net_rot_speed = 1;
    Stream s;
    s.write(Vec3{3, 0, 4});
    s.write(Quat::euler(0, 90, 0));
    // The sender has to be member 2, who runs this character, or the stream would be dropped.
    v.read_stream(s, 2);
    pump(*w, 1, 0.1f);
    EXPECT_NEAR(distance(copy.body().position(), {3, 0, 4}), 0, 1e-4);
    // One frame of 0.1 s turns a tenth of the way (normalised linear interpolation).
    Quat expected = nlerp(Quat::identity(), Quat::euler(0, 90, 0), 0.1f);
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // ignored.
    EXPECT_NEAR(std::abs(dot(copy.body().rotation(), expected)), 1, 1e-5);
    // The capsule went along, so rays find the copy where it is drawn.
    auto hit = w->physics().raycast({3, 1, 0}, {0, 0, 1}, 10);
    ASSERT_TRUE(hit);
    // The copy stands at z = 4 and the ray meets its surface 0.4 before that, at 3.6.
    EXPECT_NEAR(hit->point.z, 3.6f, 0.05f);
}

TEST(NetView, TheOwnersCharactersAreNeverMovedByTheStream)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    auto bot = test::spawn_bot(*w, {4, 0.1f, 0}, 101);
    pump(*w, 2);
    for (const test::Spawned* s : {&me, &bot})
    {
        Vec3 before = s->body().position();
        // A far target is set directly, bypassing the stream, so only the follow step itself can
        // leave the character alone. The small tolerance below leaves room for settling on the
        // floor.
        s->view().net_position = {20, 0, 20};
        pump(*w, 2);
        EXPECT_NEAR(distance(s->body().position(), before), 0, 0.05f);
    }
}

TEST(NetView, TheOwnerWritesPositionThenRotation)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {1, 0, 2});
    Stream s;
    me.view().write_stream(s);
    ASSERT_EQ(s.values().size(), 2u);
    // Nothing is computed on the way into the stream, so the values are compared exactly. A reader
    // has to take them in this order.
    EXPECT_EQ(s.values()[0].as_vec3(), me.body().position());
    EXPECT_EQ(s.values()[1].as_quat(), me.body().rotation());
}

TEST(NetView, StreamsFromAMemberThatDoesNotRunTheCharacterOrOfTheWrongShapeAreDropped)
{
    auto w = test::make_room_world();
    auto copy = test::spawn_remote(*w, {0, 0, 0}, 2, 2);
    net_view& v = copy.view();
    // Well formed, but sent by member 3, while member 2 runs the character. The next two have the
    // right sender and a bad first value.
    Stream foreign({Value(Vec3{5, 0, 5}), Value(Quat::identity())});
    v.read_stream(foreign, 3);
    Stream wrong({Value(5), Value(Quat::identity())});
    v.read_stream(wrong, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN has the right type, so the type check alone would let it through, and it would spread
    // to whatever is computed from it.
    Stream broken({Value(Vec3{nan, 0, 0}), Value(Quat::identity())});
    v.read_stream(broken, 2);
    EXPECT_EQ(v.net_position, (Vec3{0, 0, 0}));
}

TEST(NetView, EveryChangeOfTheLocalPlayerWaitsForItsOwnEvent)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 1);
    player_controller& pc = me.controller();
    // Without armour the hit comes off health in full: 5 - 2 + 3 = 6.
    pc.armor = 0;
    pc.health = 5;
    net_view& v = me.view();
    game::Damage d;
    d.count = 2;
    d.owner_id = 101;
    // The weapon has to be carried before the character can change to it.
    pc.all_weapons[1]->awalable = true;
    auto bot = test::spawn_bot(*w, {5, 0.1f, 0}, 101);
    v.AddDamegeToNet(d);
    v.AddHealthToNet(3);
    v.ChangeWeaponToNet(1);
    int bullets = pc.all_weapons[0]->bullets;
    v.ShootToNet();
    // Nothing may have changed yet: the sender's own character is updated by the event coming
    // back, like the copies elsewhere.
    EXPECT_EQ(pc.health, 5);
    EXPECT_EQ(pc.current_weapon_index(), 0);
    EXPECT_EQ(pc.all_weapons[0]->bullets, bullets);
    pump(*w, 1);
    EXPECT_EQ(pc.health, 6) << "hit for 2, then healed by 3";
    EXPECT_EQ(pc.my_killer_id, 101);
    EXPECT_EQ(pc.current_weapon_index(), 1);
    // The health would be 6 in either order, so it is this line that proves the order: a shot
    // handled before the change would have cost weapon 0 a bullet.
    EXPECT_EQ(pc.all_weapons[1]->bullets, 90 - 1) << "the shot came after the change, as it was sent";
}

TEST(NetView, AHealthPickupRaisesEveryCopyOfThePicker)
{
    auto w = test::make_room_world();
    auto copy = test::spawn_remote(*w, {0, 0, 0}, 2, 2);
    copy.controller().health = 9;
    // Content of event 11: points, then the character. 9 + 3 would be 12, and health stops at 10.
    copy.view().on_event(11, Value(Array{Value(3), Value(2)}), 2);
    EXPECT_EQ(copy.controller().health, 10);
}

TEST(NetView, EventsForAnotherCharacterChangeNothing)
{
    auto w = test::make_room_world();
    auto copy = test::spawn_remote(*w, {0, 0, 0}, 2, 2);
    net_view& v = copy.view();
    // Member 2 is entitled to send all four, so the number 99 is the only reason to ignore them.
    // The values checked below are those the copy starts with.
    v.on_event(10, damage_content(3, 99, 2), 2);
    v.on_event(11, Value(Array{Value(3), Value(99)}), 2);
    v.on_event(12, Value(Array{Value(2), Value(99)}), 2);
    v.on_event(13, Value(99), 2);
    EXPECT_EQ(copy.controller().health, 10);
    EXPECT_EQ(copy.controller().current_weapon_index(), 0);
    EXPECT_EQ(copy.controller().all_weapons[0]->bullets, 1000);
}

TEST(NetView, MalformedContentIsLoggedAndDropped)
{
    struct Case
    {
        const char* name;
        std::uint8_t code;
        Value content;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Each row breaks one thing about the content, either its shape, a type or a range.
    const Case cases[] = {
        {"damage that is not an array", 10, Value(3)},
        {"damage one element short", 10, Value(Array{Value(3), Value(2), Value(2), Value(0.f), Value(0.f)})},
        {"damage with a text for the points", 10,
         Value(Array{Value("3"), Value(2), Value(2), Value(0.f), Value(0.f), Value(1.f)})},
        {"damage with an endless direction", 10, damage_content(3, 2, 2, {inf, 0, 0})},
        {"damage of no points", 10, damage_content(0, 2, 2)},
        {"negative damage", 10, damage_content(-5, 2, 2)},
        {"health that is not an array", 11, Value(3)},
        {"health of three elements", 11, Value(Array{Value(3), Value(2), Value(1)})},
        {"negative health", 11, Value(Array{Value(-3), Value(2)})},
        {"weapon as a float", 12, Value(Array{Value(1.0f), Value(2)})},
        {"weapon beyond the list", 12, Value(Array{Value(9), Value(2)})},
        {"shot as an array", 13, Value(Array{Value(2)})},
        {"shot as a text", 13, Value("2")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_room_world();
        auto copy = test::spawn_remote(*w, {0, 0, 0}, 2, 2);
        // Two points below the maximum, so a heal applied by mistake would show as well as a hit.
        copy.controller().health = 8;
        // Opened after the spawning, so the setup's own lines do not count as the report of the
        // drop.
        test::LogCapture log(*w);
        copy.view().on_event(c.code, c.content, 2);
        // Run a frame so that a change put off until later would be noticed too.
        pump(*w, 1);
        EXPECT_EQ(copy.controller().health, 8);
        EXPECT_EQ(copy.controller().current_weapon_index(), 0);
        EXPECT_EQ(copy.controller().all_weapons[0]->bullets, 1000);
        EXPECT_FALSE(log.lines().empty());
    }
}

TEST(NetView, OnlyTheMembersThatMayReportAChangeAreHeard)
{
    struct Case
    {
        const char* name;
        std::uint8_t code;
        Value content;
        int sender;
        bool applied;
    };
    // Character 2 is member 2's player; character 301 is a bot member 3 runs.
    const Case cases[] = {
        {"its owner fires it", 13, Value(2), 2, true},
        {"another member fires it", 13, Value(2), 3, false},
        {"another member heals it", 11, Value(Array{Value(3), Value(2)}), 3, false},
        {"another member changes its weapon", 12, Value(Array{Value(1), Value(2)}), 3, false},
        {"a ray hit reported by the shooter's member", 10, damage_content(1, 2, 301), 3, true},
        {"a ray hit claimed for someone else's shooter", 10, damage_content(1, 2, 301), 4, false},
        {"an explosion hit reported by the victim's member", 10, damage_content(1, 2, 301), 2, true},
        {"a hit from a member that runs neither", 10, damage_content(1, 2, 2), 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_room_world();
        auto copy = test::spawn_remote(*w, {0, 0, 0}, 2, 2);
        // The attacker has to be in the world, so that the member running it can be found.
        test::spawn_remote(*w, {5, 0, 0}, 301, 3, 1);
        copy.controller().health = 8;
        // With the weapon carried, a refused change can only be due to the sender.
        copy.controller().all_weapons[1]->awalable = true;
        copy.view().on_event(c.code, c.content, c.sender);
        // One difference from the starting values is enough to count as applied, whichever event
        // the row sends.
        bool changed = copy.controller().health != 8 || copy.controller().current_weapon_index() != 0 ||
                       copy.controller().all_weapons[0]->bullets != 1000;
        EXPECT_EQ(changed, c.applied);
    }
}

TEST(NetView, AViewIdentifierAlreadyInUseIsRefused)
{
    auto w = test::make_room_world();
    auto first = test::spawn_remote(*w, {0, 0, 0}, 2, 2, 1);
    // Another character, 3, but the same member 2 and the same view number 1 as the first.
    auto second = test::spawn_remote(*w, {3, 0, 0}, 3, 2, 1);
    EXPECT_EQ(first.view().view->view_id(), 2001);
    // Zero stands for no view. The owner is then 0 as well, so the event from member 2 below finds
    // no match.
    EXPECT_EQ(second.view().view->view_id(), 0);
    EXPECT_EQ(second.view().owner_member(), 0);
    second.view().on_event(13, Value(3), 2);
    EXPECT_EQ(second.controller().all_weapons[0]->bullets, 1000) << "a character without a view hears nothing";
}

} // namespace
