// The character in its three roles: setup, damage through armour, healing, death into a ragdoll, weapon changes.
#include "combat/player_controller.h"
#include "combat/presentation.h"
#include "combat/weapon.h"
#include "input/joy.h"
#include "net/net_view.h"
#include "support/allocation_counter.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/assets.h"
#include "platform/audio.h"
#include "platform/audio_components.h"
#include "platform/physics_components.h"
#include "platform/render_components.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using namespace platform;
using game::player_controller;
using test::pump;

game::Damage hit(int count, Vec3 dir = {0, 0, 1}, int owner = 7)
{
    game::Damage d;
    d.count = count;
    d.fdx = dir.x;
    d.fdy = dir.y;
    d.fdz = dir.z;
    d.owner_id = owner;
    return d;
}

// A null source counts as no shots, so a test that expects a sound fails on the comparison instead
// of dereferencing null.
std::uint64_t one_shots(World& w, const AudioSource* s)
{
    return s ? w.audio().one_shots_started(s->id()) : 0;
}

TEST(PlayerController, TemplateSetsUpEveryRole)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    auto bot = test::spawn_bot(*w, {3, 0.1f, 0}, 101);
    auto copy = test::spawn_remote(*w, {-3, 0.1f, 0}, 2, 2);
    // Checked before anything else: a part missing from the template is reported here by its text,
    // and the lookups below rely on those parts.
    ASSERT_FALSE(w->content_error()) << w->content_error()->text();
    EXPECT_TRUE(me.controller().is_mine);
    EXPECT_TRUE(bot.controller().is_bot);
    EXPECT_EQ(bot.controller().bot_owner_id, 1);
    EXPECT_FALSE(copy.controller().is_mine || copy.controller().is_bot);
    for (const test::Spawned* s : {&me, &bot, &copy})
    {
        const player_controller& pc = s->controller();
        // The size has to hold before the weapons are indexed, so this one ends the test on
        // failure.
        ASSERT_EQ(pc.all_weapons.size(), 4u);
        EXPECT_TRUE(pc.all_weapons[0]->awalable);
        EXPECT_EQ(pc.all_weapons[0]->bullets, 1000);
        // A weapon's place in `all_weapons`, its own `weapon_index` and its entry in the spawn
        // data must agree, because weapon changes name a weapon by that number alone.
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(pc.all_weapons[std::size_t(i)]->weapon_index, i);
            EXPECT_EQ(pc.all_weapons[std::size_t(i)]->weapon_data, (*s->pd->weapons_data)[std::size_t(i)]);
        }
        EXPECT_FALSE(pc.ragdoll_bodies.empty());
        EXPECT_TRUE(pc.inited);
    }
    // The listener of the template starts off; the registry switches on the local player's.
    EXPECT_FALSE(me.body().get_component<AudioListener>()->enabled());
}

TEST(PlayerController, ArmourAbsorbsFirstThenHealthTakesTheRest)
{
    struct Case
    {
        const char* name;
        int armour, hit;
        int armour_after, health_after;
    };
    // Where the hit breaks through, armour 2 takes 3 and ends at 2 - 3 = -1; the one point it
    // could not cover comes off health, 10 - 1 = 9. Armour that is already at or below zero is
    // left as it is, and health takes the whole hit, 10 - 3 = 7.
    const Case cases[] = {
        {"armour covers the hit", 5, 3, 2, 10},
        {"the hit breaks through", 2, 3, -1, 9},
        {"negative armour absorbs nothing", -1, 3, -1, 7},
        {"no armour absorbs nothing", 0, 3, 0, 7},
    };
    auto w = test::make_room_world();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto s = test::spawn_remote(*w, {0, 0.1f, 0}, 2, 2);
        player_controller& pc = s.controller();
        pc.armor = c.armour;
        pc.Damage(hit(c.hit, {0, 0, 1}, 9));
        EXPECT_EQ(pc.armor, c.armour_after);
        EXPECT_EQ(pc.health, c.health_after);
        // The owner of the hit is noted even when the character survives: health never drops below
        // 7 in these cases.
        EXPECT_EQ(pc.my_killer_id, 9);
        // The next case spawns a character with the same id at the same spot, so this one is
        // destroyed and a frame is run first.
        w->destroy(s.body());
        pump(*w, 1);
    }
}

TEST(PlayerController, EveryHitLeavesBloodUnderTheCharacter)
{
    auto w = test::make_room_world();
    auto s = test::spawn_remote(*w, {2, 0, 3}, 2, 2);
    // Two single points leave the character alive, and no frame runs before the count, so both
    // decals must have been made by the `Damage` calls themselves.
    s.controller().Damage(hit(1));
    s.controller().Damage(hit(1));
    std::vector<SceneObject*> decals;
    for (const auto& r : w->roots())
        if (r->name() == "blood")
            decals.push_back(r.get());
    ASSERT_EQ(decals.size(), 2u);
    EXPECT_NEAR(decals[0]->position().x, 2, 1e-4);
    EXPECT_NEAR(decals[0]->position().z, 3, 1e-4);
}

TEST(PlayerController, HealingIsCappedAndTheMedkitAlwaysSounds)
{
    auto w = test::make_room_world();
    auto s = test::spawn_remote(*w, {0, 0.1f, 0}, 2, 2);
    player_controller& pc = s.controller();
    pc.health = 8;
    // 8 + 3 would be 11, so the cap of 10 applies. The second call finds full health and changes
    // nothing, yet it still plays the clip, which is why two one-shots are counted.
    pc.AddHealth(3);
    EXPECT_EQ(pc.health, 10);
    pc.AddHealth(3);
    EXPECT_EQ(pc.health, 10);
    EXPECT_EQ(one_shots(*w, pc.aud.get()), 2u);
    EXPECT_EQ(w->audio().recent_one_shots(pc.aud->id()).back().clip, "medkit");
}

TEST(PlayerController, DeathTurnsEveryCopyIntoARagdollButOnlyTheOwnerReportsIt)
{
    auto w = test::make_room_world(true);
    test::LogCapture log(*w);
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    auto bot = test::spawn_bot(*w, {3, 0.1f, 0}, 101);
    auto copy = test::spawn_remote(*w, {-3, 0.1f, 0}, 2, 2);
    pump(*w, 2);
    for (const test::Spawned* s : {&me, &bot, &copy})
    {
        // Straight onto the health: the frame step is what notices it.
        s->controller().health = 0;
    }
    pump(*w, 1);
    for (const test::Spawned* s : {&me, &bot, &copy})
    {
        const player_controller& pc = s->controller();
        EXPECT_TRUE(pc.is_dead);
        // One frame is enough for the whole change: the mover, the locomotion and the body's
        // collider are gone, and the bones have turned from kinematic to simulated bodies.
        EXPECT_FALSE(pc.controller) << "the mover goes with the living body";
        EXPECT_FALSE(pc.loco);
        EXPECT_EQ(s->body().get_component<Collider>(), nullptr);
        for (const auto& b : pc.ragdoll_bodies)
            EXPECT_FALSE(b->is_kinematic);
        EXPECT_EQ(one_shots(*w, pc.scream_aud.get()), 1u);
    }
    EXPECT_TRUE(log.contains("player 1 died"));
    EXPECT_TRUE(log.contains("bot 101 died"));
    // The remote copy has id 2. It goes through the same ragdoll change and screams as the others
    // do, but must not be logged under either wording, since its death is for its owner to report.
    EXPECT_FALSE(log.contains("player 2 died"));
    EXPECT_FALSE(log.contains("bot 2 died"));
}

TEST(PlayerController, AKillingHitPushesOneBoneWithItsDirectionTimesPointsTimesFive)
{
    auto w = test::make_room_world();
    auto s = test::spawn_remote(*w, {0, 0.1f, 0}, 2, 2);
    player_controller& pc = s.controller();
    // Without armour the four points all reach the health of 4, so this single hit kills exactly
    // and death runs inside `Damage`, with no frame in between.
    pc.armor = 0;
    pc.health = 4;
    pc.Damage(hit(4, {0, 0, 1}));
    ASSERT_TRUE(pc.is_dead);
    // No physics step has run since the hit, so gravity has added nothing yet and the bones carry
    // the push alone. Mass times velocity gives back the impulse whichever bone was chosen:
    // direction (0, 0, 1) * 4 points * 5 = 20 along z.
    Vec3 momentum;
    int pushed = 0;
    for (const auto& b : pc.ragdoll_bodies)
    {
        Vec3 v = b->velocity();
        momentum += v * b->mass;
        if (length(v) > 1e-4f)
            ++pushed;
    }
    EXPECT_EQ(pushed, 1);
    EXPECT_NEAR(momentum.x, 0, 1e-3);
    EXPECT_NEAR(momentum.y, 0, 1e-3);
    EXPECT_NEAR(momentum.z, 20, 1e-3);
}

TEST(PlayerController, ADeadCharacterTakesNoMoreDamageOrHealingAndLeavesNoBlood)
{
    auto w = test::make_room_world();
    auto s = test::spawn_remote(*w, {0, 0.1f, 0}, 2, 2);
    player_controller& pc = s.controller();
    test::kill(pc);
    // Health and the number of decals are taken after the killing, so whatever the death itself
    // changed or left on the floor does not count against the calls that follow.
    int health = pc.health;
    auto decals = [&] {
        int n = 0;
        for (const auto& r : w->roots())
            n += r->name() == "blood";
        return n;
    };
    int blood = decals();
    pc.Damage(hit(3));
    pc.AddHealth(3);
    // The frame step looks at health too, and it is still at its dead value here. These frames
    // would start a second scream if death were not limited to one run.
    pump(*w, 2);
    EXPECT_EQ(pc.health, health);
    EXPECT_EQ(decals(), blood);
    EXPECT_EQ(one_shots(*w, pc.scream_aud.get()), 1u) << "death runs once";
}

TEST(PlayerController, CountsFromTheRoomAreBoundedBeforeAnyArithmetic)
{
    // The character template's strongest weapon (the bazooka) deals 5 in one hit; a medkit gives 3.
    struct Case
    {
        const char* name;
        int armour, health, hit, heal;
        int armour_after, health_after;
    };
    // Signed overflow is undefined in C++, so counts have to be limited before they are added or
    // subtracted. The last two cases start just above the smallest int: least + 1 - 5 and least +
    // 2 - 5 would both pass the end. Such armour stays untouched, and such health stops at
    // `least`.
    constexpr int most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    const Case cases[] = {
        {"the largest hit is one bazooka hit", 5, 10, most, 0, 0, 10},
        {"the largest hit through no armour", 0, 10, most, 0, 0, 5},
        {"a negative hit hurts nothing", 0, 10, least, 0, 0, 10},
        {"the largest heal is one medkit", 0, 4, 0, most, 0, 7},
        {"a negative heal takes nothing", 0, 4, 0, least, 0, 4},
        {"armour far below zero absorbs nothing and wraps nowhere", least + 1, 10, most, 0, least + 1, 5},
        {"health far below zero cannot wrap either", 0, least + 2, most, 0, 0, least},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_room_world();
        auto s = test::spawn_remote(*w, {0, 0.1f, 0}, 2, 2);
        player_controller& pc = s.controller();
        // The expected numbers rest on this 5: the largest int counts as a hit of 5, which armour
        // 5 takes whole, or which brings health from 10 to 5. Another strongest weapon in the
        // template would shift them.
        ASSERT_EQ(pc.strongest_hit(), 5);
        pc.armor = c.armour;
        pc.health = c.health;
        // Both calls run in every case, with 0 for the one the case is not about, so a zero hit
        // and a zero heal must also change nothing.
        pc.Damage(hit(c.hit));
        pc.AddHealth(c.heal);
        EXPECT_EQ(pc.armor, c.armour_after);
        EXPECT_EQ(pc.health, c.health_after);
    }
}

TEST(PlayerController, WeaponChangesTakeEffectOnlyWhenTheEventComesBack)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0}, 2);
    player_controller& pc = me.controller();
    // The starting weapon takes the same way as a later change: it is held once a frame has
    // delivered it. From then on the held weapon's object is active, weapon 0's is not, and the
    // player data carries the new number.
    EXPECT_FALSE(pc.cur_weapon) << "nothing is held until the change arrives";
    pump(*w, 1);
    EXPECT_EQ(pc.current_weapon_index(), 2);
    EXPECT_TRUE(pc.all_weapons[2]->object().active_self());
    EXPECT_FALSE(pc.all_weapons[0]->object().active_self());
    EXPECT_EQ(me.pd->weapon_index, 2);

    auto& events = test::record_events(*w);
    // `ChangeWeapon` is the asking half and refuses a weapon that is not held. `SetWeapon` is the
    // applying half, called directly below: it takes 3 without that question, but still checks the
    // range, since with four weapons 7 would index past the end.
    pc.ChangeWeapon(3);
    pump(*w, 1);
    EXPECT_TRUE(events.of(12).empty()) << "weapon 3 is not held: no request";
    pc.SetWeapon(3);
    EXPECT_EQ(pc.current_weapon_index(), 3) << "an arriving change does not ask about availability";
    pc.SetWeapon(7);
    EXPECT_EQ(pc.current_weapon_index(), 3) << "a number beyond the weapons is dropped";
}

TEST(PlayerController, FallingBackRequestsFromTheTopAndEndsOnTheLowestLoadedWeapon)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 1);
    player_controller& pc = me.controller();
    auto& events = test::record_events(*w);
    // Weapon 0 is empty and weapon 1 is not held, which leaves 2 and 3 as candidates. The walk
    // goes down from the top and requests each loaded weapon it meets: 3, then 2. The changes are
    // applied in the order sent, so the last one, 2, stays in hand.
    pc.all_weapons[0]->bullets = 0;
    pc.all_weapons[1]->awalable = false;
    pc.all_weapons[2]->awalable = true;
    pc.all_weapons[2]->bullets = 5;
    pc.all_weapons[3]->awalable = true;
    pc.all_weapons[3]->bullets = 2;
    pc.GetPrioritetWeapon();
    pump(*w, 1);
    auto changes = events.of(12);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].content.as_array()->at(0).as_int(), 3);
    EXPECT_EQ(changes[1].content.as_array()->at(0).as_int(), 2);
    EXPECT_EQ(pc.current_weapon_index(), 2);

    // One bullet is enough for weapon 0 to be chosen, although 2 and 3 are still held and loaded.
    pc.all_weapons[0]->bullets = 1;
    pc.GetPrioritetWeapon();
    pump(*w, 1);
    EXPECT_EQ(pc.current_weapon_index(), 0) << "a loaded base gun always wins";
}

TEST(PlayerController, RemoteCopiesNeverStartShotsOrWeaponChanges)
{
    auto w = test::make_room_world();
    auto copy = test::spawn_remote(*w, {0, 0.1f, 0}, 2, 2);
    auto& events = test::record_events(*w);
    player_controller& pc = copy.controller();
    // The weapon is made available so that the role, not the availability check, is what stops the
    // change.
    pc.all_weapons[1]->awalable = true;
    pc.ChangeWeapon(1);
    pc.move_vector = {1, 0, 0};
    pc.Shoot(true);
    Vec3 before = copy.body().position();
    pump(*w, 60);
    // The whole record has to be empty, not just the weapon changes: a copy that sent a shot would
    // act for a character another client owns.
    EXPECT_TRUE(events.events.empty());
    EXPECT_NEAR(copy.body().position().x, before.x, 1e-3) << "only the stream moves a copy";
}

TEST(PlayerController, ADeadCharacterNeitherShootsNorChangesWeapon)
{
    auto w = test::make_room_world();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 1);
    player_controller& pc = me.controller();
    pc.all_weapons[1]->awalable = true;
    // Recording starts after the killing, so events of the death itself are not counted. Weapon 1
    // was made available beforehand, which leaves being dead as the reason for the refusal.
    test::kill(pc);
    auto& events = test::record_events(*w);
    int bullets = pc.all_weapons[0]->bullets;
    pc.ChangeWeapon(1);
    pc.GetAuthoriterianShoot();
    pump(*w, 1);
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(pc.all_weapons[0]->bullets, bullets);
}

TEST(PlayerController, KeyboardWalksAndTheMouseAimsAlongTheGround)
{
    auto w = test::make_room_world();
    SceneObject& cam = w->create_object("camera");
    cam.set_position({0, 20, 0});
    cam.set_rotation(Quat::euler(90, 0, 0));
    cam.add_component<CameraComponent>();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 5);
    Vec2 screen = w->ui().screen_size();
    // Right of the centre of a camera that looks straight down: the +x side of the level.
    w->input().set_mouse_position({screen.x * 0.75f, screen.y * 0.5f});
    w->input().press_key(Key::d);
    // The axis climbs towards 1 over several frames after the key goes down. The wait, 100 frames
    // at most, lets it reach full strength, and the 50 frames after that give the distance checked
    // below.
    test::pump_until(*w, [&] { return w->input().axis("Horizontal") >= 1; }, 100);
    pump(*w, 50);
    const player_controller& pc = me.controller();
    EXPECT_GT(me.body().position().x, 2.0f);
    EXPECT_NEAR(me.body().position().z, 0, 0.05f);
    EXPECT_GT(pc.rotate_vector.x, 0.9f);
    EXPECT_NEAR(me.body().forward().x, 1, 0.05f);
}

TEST(PlayerController, TheLocalPlayersFrameNeitherSearchesNorAllocatesAndFindsANewCamera)
{
    auto w = test::make_room_world();
    auto add_camera = [&](float yaw) -> SceneObject& {
        SceneObject& cam = w->create_object("camera");
        cam.set_position({0, 20, 0});
        cam.set_rotation(Quat::euler(90, yaw, 0));
        cam.add_component<CameraComponent>();
        return cam;
    };
    SceneObject& first = add_camera(0);
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 5);
    Vec2 screen = w->ui().screen_size();
    w->input().set_mouse_position({screen.x * 0.75f, screen.y * 0.5f});
    player_controller& pc = me.controller();
    // One call outside the count, so that anything set up on first use is not charged to the
    // steady frames. Calling `on_frame` directly also keeps the rest of the world's frame out of
    // the measurement.
    pc.on_frame();
    long before = test::allocation_count();
    for (int i = 0; i < 10; ++i)
        pc.on_frame();
    EXPECT_EQ(test::allocation_count() - before, 0) << "a steady frame of the local player";
    EXPECT_GT(pc.rotate_vector.x, 0.9f) << "the mouse aims through the camera";

    // A camera that replaces the first one (turned a half turn, so the same point aims the other way) is found.
    w->destroy(first);
    add_camera(180);
    pump(*w, 2);
    EXPECT_LT(pc.rotate_vector.x, -0.9f);
}

TEST(PlayerController, ThePhoneTriggerIgnoresAnEmptyWeaponButKeepsARunningOne)
{
    auto w = test::make_room_world();
    // The platform is set before the character spawns and runs its first frame, because on a
    // desktop that frame hides the sticks.
    w->input().set_platform(Platform::android);
    SceneObject& sticks = w->create_object("sticks");
    SceneObject& move = w->create_object("move", &sticks);
    SceneObject& rot = w->create_object("rot", &sticks);
    move.set_tag("joy");
    rot.set_tag("joy");
    move.add_component<game::joy>();
    auto& aim = rot.add_component<game::joy>();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 1);
    player_controller& pc = me.controller();
    // Both sticks carry the same tag, and the one that fires must be the one on `rot`, although
    // `move` was created first.
    ASSERT_EQ(pc.shoot_joy.get(), &aim);
    game::weapon& gun = test::weapon_of(me, 0);
    // The bullet count matters when the trigger starts, not while it runs. Touched with 0 bullets
    // the gun stays off, with 5 it starts, and back at 0 it goes on until `touched` is false.
    gun.bullets = 0;
    aim.touched = true;
    pump(*w, 1);
    EXPECT_FALSE(gun.shooting);
    gun.bullets = 5;
    pump(*w, 1);
    EXPECT_TRUE(gun.shooting);
    gun.bullets = 0;
    pump(*w, 1);
    EXPECT_TRUE(gun.shooting) << "the trigger keeps its state until the stick is let go";
    aim.touched = false;
    pump(*w, 1);
    EXPECT_FALSE(gun.shooting);
}

TEST(PlayerController, OnADesktopTheSticksAreHiddenAndTheMouseFiresRegardless)
{
    auto w = test::make_room_world();
    SceneObject& move = w->create_object("move");
    move.set_tag("joy");
    move.add_component<game::joy>();
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 1);
    EXPECT_FALSE(move.active_self());
    // Switched back on by hand, so the next frame has to hide it again; hiding it once at setup
    // would not pass.
    move.set_active(true);
    game::weapon& gun = test::weapon_of(me, 0);
    // An empty gun still starts from the mouse, unlike from the phone's stick, which asks for
    // bullets first.
    gun.bullets = 0;
    w->input().press_mouse(MouseButton::left);
    pump(*w, 1);
    EXPECT_FALSE(move.active_self()) << "hidden every frame";
    EXPECT_TRUE(gun.shooting);
    // The frame is driven by hand here, so that the release falls between its beginning and the
    // step that reads the input.
    w->input().begin_frame();
    w->input().release_mouse(MouseButton::left);
    w->step(0.02f);
    EXPECT_FALSE(gun.shooting);
}

} // namespace

namespace
{

TEST(PlayerController, ATemplateLackingAPartTheCharacterLooksUpIsAContentError)
{
    struct Case
    {
        const char* name;
        const char* json;
        // The missing part's name with its quotes, so that a longer word containing the same
        // letters does not match.
        const char* names;
    };
    // The second template has its "scream", so the lookup gets past the character and fails at the
    // weapon, which has a "laser" but no "sp". The gun is inactive, yet its parts are still
    // required.
    const Case cases[] = {
        {"no scream", R"({"name": "hero", "components": [{"type": "player_controller"}, {"type": "net_view"},
            {"type": "network_view"}, {"type": "audio_source"}]})",
         "\"scream\""},
        {"a weapon without its muzzle", R"({"name": "hero", "components": [{"type": "player_controller"},
            {"type": "net_view"}, {"type": "network_view"}, {"type": "audio_source"}],
            "children": [{"name": "scream", "components": [{"type": "audio_source"}]},
                         {"name": "gun", "active": false, "components": [{"type": "weapon"},
                             {"type": "audio_source"}], "children": [{"name": "laser"}]}]})",
         "\"sp\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_room_world();
        auto parsed = w->assets().parse(c.json, "hero.json", false);
        // Both texts are valid templates as far as the parser goes. The missing part shows when
        // the object is made and its components look for their children, so the error is expected
        // on the world after `instantiate`, with the part in its message and the file in its
        // place.
        ASSERT_TRUE(parsed.ok()) << parsed.error().text();
        auto made = w->instantiate(*parsed.value(), {}, {});
        ASSERT_TRUE(w->content_error());
        EXPECT_NE(w->content_error()->message.find(c.names), std::string::npos) << w->content_error()->text();
        EXPECT_NE(w->content_error()->where.find("hero.json"), std::string::npos) << w->content_error()->text();
    }
}

} // namespace
