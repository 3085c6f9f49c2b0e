// Weapons: fire timing, the shot on every member, hit-scan rays with their first-hit and root-collider rules, the
// sender's bullet gate, the fallback, the laser sight.
#include "combat/player_controller.h"
#include "combat/weapon.h"
#include "net/net_view.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/audio.h"
#include "platform/audio_components.h"
#include "platform/physics_components.h"
#include "platform/render_components.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;
using game::player_controller;
using game::weapon;
using test::pump;

// Impacts are top-level objects, so counting roots by exact name gives the number of impacts a
// shot left.
int count_roots(World& w, std::string_view name)
{
    int n = 0;
    for (const auto& r : w.roots())
        if (r->name() == name)
            ++n;
    return n;
}

// Fires the held weapon once on this member, as the arriving shot event does.
void fire(const test::Spawned& s)
{
    player_controller& pc = s.controller();
    weapon* w = pc.cur_weapon.get();
    ASSERT_NE(w, nullptr);
    // Shooting is told whose character this is, and GetAuthoriterianShoot then plays the shot.
    // Going straight to it skips holding the trigger and waiting for the interval, so a test can
    // fire several times within one frame.
    w->Shooting(false, pc.is_mine, pc.is_bot);
    pc.GetAuthoriterianShoot();
}

// Read when needed, because the muzzle moves with the character and only settles after the first
// frames.
Vec3 muzzle(const test::Spawned& s)
{
    return s.controller().cur_weapon->shoot_point->position();
}

TEST(Weapon, ARayOfTheConstructorLengthHitsWithinTenUnitsOnly)
{
    struct Case
    {
        const char* name;
        float target_z;
        bool hit;
    };
    // target_z is measured from the shooter's origin while the ray starts at the muzzle and ends
    // at the surface of the target, so both cases keep clear of exactly 10.
    const Case cases[] = {{"within reach", 9.5f, true}, {"beyond reach", 11.3f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_room_world();
        auto me = test::spawn_local(*w, {0, 0.1f, 0});
        weapon& gun = test::weapon_of(me, 0);
        gun.shoot_dist = 10;
        gun.rays_count = 1;
        gun.damage = 1;
        // An empty table is a case of its own: the spread has to be found without a step to read,
        // and the single ray must still go straight enough to hit.
        gun.accuracy_steps.clear();
        auto target = test::spawn_bot(*w, {0, 0.1f, c.target_z}, 101);
        pump(*w, 2);
        auto& events = test::record_events(*w);
        fire(me);
        pump(*w, 1);
        auto hits = events.of(10);
        // The report is looked for after one pump, since a raised event is delivered on the next
        // frame.
        ASSERT_EQ(hits.size(), c.hit ? 1u : 0u);
        if (c.hit)
        {
            const auto& a = *hits[0].content.as_array();
            EXPECT_EQ(a[0].as_int(), 1);
            EXPECT_EQ(a[1].as_int(), 101) << "sent through the hit character's view";
            EXPECT_EQ(a[2].as_int(), 1) << "the shooter is the owner of the hit";
            EXPECT_EQ(target.controller().health, 9);
        }
    }
}

TEST(Weapon, FireTimingFollowsTheIdleTimerAndTheInterval)
{
    struct Case
    {
        const char* name;
        float fire_range, interval;
        float first_after, first_before;
    };
    // Frames are 0.02 s: the first shot is sent once the idle timer has climbed to the interval.
    const Case cases[] = {{"idle timer above the interval", 1.0f, 0.25f, 0.0f, 0.03f},
                          {"idle timer below the interval", 0.1f, 0.5f, 0.40f, 0.45f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_room_world();
        auto me = test::spawn_local(*w, {0, 0.1f, 0});
        weapon& gun = test::weapon_of(me, 0);
        gun.fire_range = c.fire_range;
        // The same interval at all seven levels makes the test independent of the player's
        // fire-rate level.
        gun.speed_steps.assign(7, c.interval);
        pump(*w, 2);
        auto& events = test::record_events(*w);
        me.controller().Shoot(true);
        std::vector<double> sent;
        double start = w->time().time();
        for (int frame = 0; frame < 60; ++frame)
        {
            // Events pile up in the recorder, so a rise in the count during this frame marks a
            // newly arrived shot.
            std::size_t before = events.of(13).size();
            pump(*w, 1);
            // A shot arrives one delivery after it was sent.
            if (events.of(13).size() > before)
                sent.push_back(w->time().time() - 0.02 - start);
        }
        ASSERT_GE(sent.size(), 2u);
        EXPECT_GE(sent[0], c.first_after);
        EXPECT_LE(sent[0], c.first_before);
        // The surplus is dropped, so intervals are rounded up to whole frames.
        EXPECT_NEAR(sent[1] - sent[0], std::ceil(c.interval / 0.02f - 1e-3f) * 0.02f, 0.021);
    }
}

TEST(Weapon, AShotgunStopsAtItsFirstCharacterHitAndLeavesOneImpact)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0}, 2);
    weapon& shotgun = test::weapon_of(me, 2);
    ASSERT_EQ(shotgun.rays_count, 6);
    // Zero spread sends all six rays down the same line, so each of them could hit the target. A
    // single report then shows that the shot stopped at the first hit and not that the others
    // missed.
    shotgun.accuracy_steps.assign(7, 0.0f);
    auto target = test::spawn_bot(*w, {0, 0.1f, 5}, 101);
    pump(*w, 2);
    auto& events = test::record_events(*w);
    fire(me);
    // Impacts are made while the shot is played and can be counted at once; the hit report needs
    // the frame pumped below.
    EXPECT_EQ(count_roots(*w, "blood_impact"), 1);
    EXPECT_EQ(count_roots(*w, "bullet_impact"), 0);
    pump(*w, 1);
    ASSERT_EQ(events.of(10).size(), 1u) << "six rays, one hit";
    EXPECT_EQ(target.controller().health, 10 - shotgun.damage);
}

TEST(Weapon, RaysIntoAWallLeaveTheImpactOfTheFirstRayOnly)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0}, 2);
    test::weapon_of(me, 2).accuracy_steps.assign(7, 0.0f);
    // The wall covers z 3.75 to 4.25 and is wide and high enough for all six rays, so the count of
    // one does not come from rays going past it.
    test::add_block(*w, {0, 1.5f, 4}, {6, 3, 0.5f}, "wall");
    pump(*w, 2);
    auto& events = test::record_events(*w);
    fire(me);
    EXPECT_EQ(count_roots(*w, "bullet_impact"), 1);
    pump(*w, 1);
    EXPECT_TRUE(events.of(10).empty());
}

TEST(Weapon, AMuzzleInsideGeometryFiresNothingButStillSpendsTheBullet)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    auto target = test::spawn_bot(*w, {0, 0.1f, 4}, 101);
    pump(*w, 2);
    // Placed only after the character has settled, as the crate must enclose the muzzle itself.
    // The ray then begins inside the geometry, with the bot straight ahead as the target it must
    // not reach.
    test::add_block(*w, muzzle(me), {0.2f, 0.2f, 0.2f}, "crate");
    pump(*w, 1);
    auto& events = test::record_events(*w);
    weapon& gun = test::weapon_of(me, 0);
    int bullets = gun.bullets;
    // Taken as a baseline: the rise by one, together with the spent bullet, shows that the shot
    // was played although its ray did nothing.
    std::uint64_t sounds = w->audio().one_shots_started(gun.aud->id());
    fire(me);
    pump(*w, 1);
    EXPECT_TRUE(events.of(10).empty());
    EXPECT_EQ(count_roots(*w, "bullet_impact"), 0);
    EXPECT_EQ(gun.bullets, bullets - 1);
    EXPECT_EQ(w->audio().one_shots_started(gun.aud->id()), sounds + 1);
}

TEST(Weapon, OnlyTheCharactersOwnColliderCountsAsHittingIt)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    test::weapon_of(me, 0).accuracy_steps.assign(7, 0.0f);
    auto body = test::spawn_bot(*w, {0, 0.1f, 4}, 101);
    pump(*w, 2);
    // The ragdoll's bones are where the body stood; its own collider went with the living body.
    test::kill(body.controller(), 1);
    auto& events = test::record_events(*w);
    // Fired with no frame after the death, so the bones must already be solid to rays by then. The
    // ray meets one and leaves a surface impact, but no hit is reported for the character.
    fire(me);
    EXPECT_EQ(count_roots(*w, "bullet_impact"), 1) << "a bone is a surface";
    pump(*w, 1);
    EXPECT_TRUE(events.of(10).empty());
}

TEST(Weapon, TheBonesOfABodyThatWalkedBeforeItFellLieWhereItFell)
{
    // The living character's bones are out of the physics world; they must join it where the body is at its
    // death, not where it was built.
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    test::weapon_of(me, 0).accuracy_steps.assign(7, 0.0f);
    // Built at x 3 and moved to x 0.2 before it dies. Bones that joined the physics world where
    // the body was built would lie about 3 units beside the shot, and no impact would be counted.
    auto body = test::spawn_bot(*w, {3, 0.1f, 4}, 101);
    pump(*w, 2);
    // Into the muzzle's line (the gun is held 0.2 to the right), so that the shot meets the chest: at x 0 it
    // only grazes the edge of an arm.
    body.controller().object().get_component<platform::CharacterMover>()->set_position({0.2f, 0.1f, 4});
    pump(*w, 2);
    test::kill(body.controller(), 1);
    fire(me);
    EXPECT_EQ(count_roots(*w, "bullet_impact"), 1) << "the shot meets the fallen bones in its line";
}

TEST(Weapon, TheOwnerAnnouncesNoShotItCannotPayFor)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0}, 1);
    auto bot = test::spawn_bot(*w, {3, 0.1f, 0}, 101, 1);
    pump(*w, 2);
    test::weapon_of(me, 1).bullets = 0;
    test::weapon_of(bot, 1).bullets = 0;
    // The player's fallback gun is emptied too; otherwise it would switch to a loaded weapon and
    // announce shots from that one.
    test::weapon_of(me, 0).bullets = 0;
    auto& events = test::record_events(*w);
    me.controller().Shoot(true);
    bot.controller().Shoot(true);
    // 30 frames are 0.6 s, several times the machine gun's firing interval, so silence is not just
    // a shot still being waited for.
    pump(*w, 30);
    EXPECT_TRUE(events.of(13).empty());
    EXPECT_TRUE(test::weapon_of(bot, 1).shooting) << "an empty bot keeps its trigger on";
    EXPECT_EQ(bot.controller().current_weapon_index(), 1) << "and does not fall back";
}

TEST(Weapon, ARemoteCopyFiresWhateverItsCountButNeverCountsBelowEmpty)
{
    auto w = test::make_room_world();
    auto copy = test::spawn_remote(*w, {0, 0.1f, 0}, 2, 2);
    // A target straight ahead makes the empty hit list below meaningful: the ray has somebody to
    // hit, and the report is held back because the shooter is a copy.
    test::spawn_bot(*w, {0, 0.1f, 4}, 101);
    pump(*w, 2);
    auto& events = test::record_events(*w);
    weapon& gun = test::weapon_of(copy, 0);
    gun.bullets = 0;
    // Played with a count of 0. The sound shows that the shot went off, and the count has to stay
    // at 0 instead of going to -1.
    copy.controller().GetAuthoriterianShoot();
    EXPECT_EQ(gun.bullets, 0);
    EXPECT_EQ(w->audio().one_shots_started(gun.aud->id()), 1u);
    pump(*w, 1);
    EXPECT_TRUE(events.of(10).empty()) << "the shooter's own member reports its hits";
}

TEST(Weapon, ACopyFiresNoFasterThanItsWeaponAtAnyLevelWithHalfASecondOfJitter)
{
    struct Case
    {
        const char* name;
        int weapon;
        double spacing;   // seconds between the shots that arrive
        int sent;
        int played;
    };
    // Fastest intervals of the template's weapons: base gun 0.25, machine gun 0.1, shotgun 0.6, bazooka 1.0.
    const Case cases[] = {
        {"a stream at the fastest rate passes whole", 1, 0.1, 30, 30},
        {"held back by the network, a burst passes up to half a second ahead", 1, 0.0, 20, 6},
        {"a bazooka flood gives one rocket", 3, 0.0, 200, 1},
        {"twice the bazooka's rate is cut to its rate", 3, 0.5, 9, 5},
        {"the shotgun's fastest rate passes whole", 2, 0.6, 10, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_room_world();
        auto copy = test::spawn_remote(*w, {0, 0.1f, 0}, 2, 2, 1, c.weapon);
        pump(*w, 2);
        weapon& gun = test::weapon_of(copy, c.weapon);
        // More bullets than the 200 shots of the largest case, so the count never runs out and its
        // fall equals the number of shots played.
        gun.bullets = 1000;
        // The copy's own record says level 0; its owner may have bought every fire-rate level.
        EXPECT_LT(gun.fastest_interval(), gun.current_interval());
        test::LogCapture log(*w);
        double at = w->time().time();
        for (int i = 0; i < c.sent; ++i)
        {
            // A frame of 0.02 s in the middle of a stream stands for a delivery between frames.
            while (w->time().time() < at + i * c.spacing - 1e-6)
                pump(*w, 1);
            copy.controller().GetAuthoriterianShoot();
        }
        EXPECT_EQ(1000 - gun.bullets, c.played);
        int lines = 0;
        for (const auto& l : log.lines())
            lines += l.find("faster than the weapon fires") != std::string::npos;
        EXPECT_LE(lines, c.sent == c.played ? 0 : 2) << "a burst is one line, then a summary a second";
    }
}

TEST(Weapon, TappingFiresNoFasterThanHolding)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    weapon& gun = test::weapon_of(me, 0);
    // An idle timer at 1.0 is above the 0.25 interval and would let each new press fire at once,
    // so only the time since the last shot can hold the tapping back.
    gun.fire_range = 1.0f;
    gun.speed_steps.assign(7, 0.25f);
    pump(*w, 2);
    auto& events = test::record_events(*w);
    // Press and release on alternate frames for a second: the idle timer alone would fire every other frame.
    for (int frame = 0; frame < 50; ++frame)
    {
        me.controller().Shoot(frame % 2 == 0);
        pump(*w, 1);
    }
    std::size_t shots = events.of(13).size();
    // One second at 0.25 s a shot, rounded up to 0.26 by whole frames, has room for four shots,
    // five at most. Without the limit the 25 presses could each give one.
    EXPECT_GE(shots, 4u);
    EXPECT_LE(shots, 5u);
}

TEST(Weapon, TheLastBulletHitsAndThenFallsBackToALoadedWeapon)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0}, 1);
    weapon& mg = test::weapon_of(me, 1);
    mg.accuracy_steps.assign(7, 0.0f);
    auto target = test::spawn_bot(*w, {0, 0.1f, 5}, 101);
    pump(*w, 2);
    // The count is 1, so this shot empties the gun. Its hit still has to be reported before the
    // switch, and the switch goes out as one weapon-change event that brings up weapon 0.
    mg.bullets = 1;
    auto& events = test::record_events(*w);
    fire(me);
    pump(*w, 1);
    EXPECT_EQ(events.of(10).size(), 1u);
    ASSERT_EQ(events.of(12).size(), 1u);
    EXPECT_EQ(me.controller().current_weapon_index(), 0);
}

TEST(Weapon, EveryShotDrawsAFreshPitch)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 2);
    for (int i = 0; i < 20; ++i)
        fire(me);
    auto shots = w->audio().recent_one_shots(test::weapon_of(me, 0).aud->id());
    ASSERT_EQ(shots.size(), 20u);
    // Both start outside the allowed range, so the first pitch replaces them. The limits check
    // each draw, and the last check, a difference above 0.05 over 20 shots, rules out one pitch
    // used for all.
    float lo = 10, hi = 0;
    for (const OneShotRecord& s : shots)
    {
        EXPECT_EQ(s.clip, "shot_gun");
        lo = std::min(lo, s.pitch);
        hi = std::max(hi, s.pitch);
    }
    EXPECT_GE(lo, 0.85f);
    EXPECT_LE(hi, 1.2f);
    EXPECT_GT(hi - lo, 0.05f);
}

TEST(Weapon, ThePutAwayWeaponLetsGoOfItsTrigger)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 2);
    me.controller().Shoot(true);
    ASSERT_TRUE(test::weapon_of(me, 0).shooting);
    me.controller().SetWeapon(1);
    // Checked with no frame in between: SetWeapon itself has to release the old weapon's trigger,
    // as a later update may not reach a weapon that has been put away.
    EXPECT_FALSE(test::weapon_of(me, 0).shooting);
}

TEST(Weapon, UpgradeLevelsOutsideTheTablesReadTheirNearestEnd)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    weapon& gun = test::weapon_of(me, 0);
    // 99 lies past the end of the accuracy table and -4 before the start of the speed table. The
    // reads must clamp to the last and first entry instead of indexing outside the table.
    gun.weapon_data->accuracy = 99;
    gun.weapon_data->speed = -4;
    EXPECT_EQ(gun.current_spread(), gun.accuracy_steps.back());
    EXPECT_EQ(gun.current_interval(), gun.speed_steps.front());
}

TEST(Weapon, TheLaserSightReachesTheFirstThingOrFifteenUnits)
{
    struct Case
    {
        const char* name;
        bool wall;
        float length;
    };
    // The 0 for the wall is not a length to expect; it is replaced below, once the sight's
    // position is known.
    const Case cases[] = {{"open ground", false, 15}, {"a wall ahead", true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_room_world();
        auto me = test::spawn_local(*w, {0, 0.1f, 0});
        test::weapon_of(me, 0).weapon_data->laser = true;
        pump(*w, 2);
        SceneObject* sight = test::weapon_of(me, 0).laser_scope.get();
        ASSERT_TRUE(sight && sight->active_in_hierarchy());
        float expected = c.length;
        if (c.wall)
        {
            // The wall is 0.5 thick with its middle 6.25 ahead of the sight, so its near face is
            // at 6.25 - 0.25 = 6.0. Placing it from the sight's own position leaves out the offset
            // of the gun in the hand.
            test::add_block(*w, sight->position() + Vec3{0, 0, 6.25f}, {4, 4, 0.5f});
            expected = 6.0f;
        }
        // The line was last drawn before the wall stood there, so one more frame is needed for the
        // sight to measure again.
        pump(*w, 1);
        auto* line = sight->get_component<LineRenderer>();
        EXPECT_NEAR(distance(line->from, line->to), expected, 1e-3);
    }
}

} // namespace
