// Shots across members: one member shoots, every member plays the shot, the hits are reported once and every
// member ends up agreeing on the target; rockets stop at walls however thin; characters on one spot stay put.
#include "support/character_world.h"
#include "support/match_world.h"

#include "combat/player_controller.h"
#include "combat/rocket.h"
#include "combat/weapon.h"

#include "platform/world.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform;
using test::character;
using test::MultiWorld;
using test::own;

namespace
{

/// Member `shooter`'s character fires its weapon once, as its fire timer would; the trigger, left off, still says
/// whose it is, so that the shooter's member casts the rays.
void fire(MultiWorld& mw, std::size_t shooter)
{
    game::player_controller& pc = own(mw, shooter);
    pc.Shoot(false);
    pc.SetAuthoritarianShoot();
}

/// Waits one interval of the shooter's current weapon.
void wait_interval(MultiWorld& mw, std::size_t shooter)
{
    game::weapon* w = own(mw, shooter).cur_weapon.get();
    mw.frames(int(std::ceil((w ? w->current_interval() : 1.0f) * 60)) + 1);
}

/// Every member's copy of `id` as (armour, health, dead); fails the test where two members differ.
void expect_agreed(MultiWorld& mw, int id, const char* what)
{
    game::player_controller* first = character(mw, 0, id);
    ASSERT_TRUE(first) << what;
    for (std::size_t i = 1; i < mw.size(); ++i)
    {
        game::player_controller* pc = character(mw, i, id);
        ASSERT_TRUE(pc) << what << ", member " << i;
        EXPECT_EQ(pc->armor, first->armor) << what << ", member " << i;
        EXPECT_EQ(pc->health, first->health) << what << ", member " << i;
        EXPECT_EQ(pc->is_dead, first->is_dead) << what << ", member " << i;
    }
}

} // namespace

TEST(Shots, EveryWeaponOfOneMemberHurtsAndKillsAnothersCharacterAlikeOnEveryMember)
{
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 3, "warehouse"));
    const std::size_t a = 0, b = 1, c = 2;
    const int ha = mw.number(a), hb = mw.number(b);
    ASSERT_TRUE(test::place(mw, c, {15, 0.1f, 2.5f}, {0, 0, 1}));
    ASSERT_TRUE(test::place(mw, a, {0, 0.1f, -2.5f}, {0, 0, 1}));
    const char* names[] = {"base gun", "machine gun", "shotgun", "bazooka"};
    for (int w = 0; w < 4; ++w)
    {
        SCOPED_TRACE(names[w]);
        // Five and a half units ahead: inside every gun's reach, and the shooter outside its own rockets' blast.
        // The body of the last round goes as the controller replaces it, on its own countdown or here.
        if (own(mw, b).is_dead && mw.menu(b).state != "wait_respawn")
            mw.menu(b).RespawnMyPlayer();
        ASSERT_TRUE(mw.until([&] { return character(mw, b, hb) && !own(mw, b).is_dead; }, 400));
        ASSERT_TRUE(test::place(mw, b, {0, 0.1f, 3}, {0, 0, -1}));
        ASSERT_TRUE(test::arm(mw, a, w));
        game::player_controller* target = character(mw, a, hb);
        for (int shot = 0; shot < 40 && !target->is_dead; ++shot)
        {
            fire(mw, a);
            wait_interval(mw, a);
            expect_agreed(mw, hb, "after a shot");
        }
        mw.frames(3);
        for (std::size_t i = 0; i < mw.size(); ++i)
        {
            game::player_controller* pc = character(mw, i, hb);
            EXPECT_TRUE(pc->is_dead) << "member " << i;
            EXPECT_EQ(pc->my_killer_id, ha) << "member " << i;
        }
        EXPECT_FALSE(own(mw, a).is_dead) << "the shooter stood clear of its own blasts";
    }
}

TEST(Shots, ARocketBesideTwoMembersHurtsEachOnceReportedByItsOwnMember)
{
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 3, "warehouse"));
    const std::size_t a = 0, b = 1, c = 2;
    const int ha = mw.number(a), hb = mw.number(b), hc = mw.number(c);
    ASSERT_TRUE(test::place(mw, a, {0, 0.1f, -2.5f}, {0, 0, 1}));
    ASSERT_TRUE(test::place(mw, b, {0, 0.1f, 3}, {0, 0, -1}));
    ASSERT_TRUE(test::place(mw, c, {1.2f, 0.1f, 3}, {0, 0, -1}));
    ASSERT_TRUE(test::arm(mw, a, 3));
    const int b_health = own(mw, b).health, c_health = own(mw, c).health, a_health = own(mw, a).health;
    mw.forget_heard();
    fire(mw, a);
    mw.frames(90);

    for (std::size_t i = 0; i < mw.size(); ++i)
    {
        EXPECT_EQ(character(mw, i, hb)->health, b_health - 5) << "member " << i;
        EXPECT_EQ(character(mw, i, hc)->health, c_health - 5) << "member " << i;
        EXPECT_EQ(character(mw, i, ha)->health, a_health) << "member " << i;
        std::vector<game::rocket*> rockets;
        mw.world(i).find_components(rockets);
        EXPECT_TRUE(rockets.empty()) << "member " << i << ": its copy of the rocket exploded";
    }
    int reports_on_b = 0, reports_on_c = 0;
    for (const auto& h : mw.heard(a))
    {
        if (h.code != 10)
            continue;
        int victim = *(*h.content.as_array())[1].as_int();
        EXPECT_EQ(h.sender, victim) << "each hit is reported by the member that runs the victim";
        reports_on_b += victim == hb;
        reports_on_c += victim == hc;
    }
    EXPECT_EQ(reports_on_b, 1);
    EXPECT_EQ(reports_on_c, 1);
}

TEST(Shots, ARocketExplodesOnAThinWallWhereItArmsAndJustBeyondOnEveryMember)
{
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 3, "warehouse"));
    const std::size_t a = 0;
    ASSERT_TRUE(test::place(mw, 1, {15, 0.1f, 2.5f}, {0, 0, 1}));
    ASSERT_TRUE(test::place(mw, 2, {-15, 0.1f, 2.5f}, {0, 0, 1}));
    ASSERT_TRUE(test::place(mw, a, {0, 0.1f, -3}, {0, 0, 1}));
    ASSERT_TRUE(test::arm(mw, a, 3));
    game::weapon& bazooka = *own(mw, a).cur_weapon;
    const Vec3 muzzle = bazooka.shoot_point->position();
    // Where the template's rocket arms: its speed times its delay from the muzzle.
    const float arms_at = muzzle.z + 14 * 0.2f;
    for (float wall_z : {arms_at, arms_at + 0.3f})
    {
        SCOPED_TRACE(wall_z - arms_at);
        std::vector<Ref<SceneObject>> walls;
        for (std::size_t i = 0; i < mw.size(); ++i)
            walls.emplace_back(&test::add_block(mw.world(i), {muzzle.x, muzzle.y, wall_z}, {4, 4, 0.1f}, "thin_wall"));
        mw.frames(2);
        fire(mw, a);
        mw.frames(60);
        for (std::size_t i = 0; i < mw.size(); ++i)
        {
            // Touching the wall: its half thickness and the rocket's radius from its middle, or inside it.
            bool on_wall = false;
            for (const auto& o : mw.world(i).roots())
                on_wall |= o->name() == "explosion" && std::abs(o->position().z - wall_z) <= 0.05f + 0.15f + 0.01f;
            EXPECT_TRUE(on_wall) << "member " << i << ": the rocket went through";
            mw.world(i).destroy(*walls[i]);
        }
        wait_interval(mw, a);
    }
}

TEST(Shots, TwoMembersSpawnedOnOnePointStayThereWithoutInput)
{
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 2, "warehouse"));
    const Vec3 spot{0, 0.1f, 1.5f};
    ASSERT_TRUE(test::place(mw, 0, spot, {0, 0, 1}));
    test::place(mw, 1, spot, {0, 0, 1});
    mw.frames(180);
    for (std::size_t i = 0; i < mw.size(); ++i)
        for (std::size_t j = 0; j < mw.size(); ++j)
        {
            Vec3 p = character(mw, i, mw.number(j))->object().position();
            // About one character's width (0.8) at most, and no drift.
            EXPECT_LE(length(Vec3{p.x - spot.x, 0, p.z - spot.z}), 0.8f)
                << "member " << j << " as member " << i << " sees it, at " << p.x << ", " << p.z;
        }
}

TEST(Shots, AShotAsTheWeaponChangesIsNotTakenOnAnotherMemberForAStreamFasterThanTheWeapon)
{
    // The other members take the shots after a weapon change for the new weapon. A bot's brain asks for the
    // change in the middle of a frame, and the machine gun's own frame may still follow: its shot, right before
    // the shotgun's first, would be faster than a shotgun fires.
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 2, "warehouse"));
    const std::size_t a = 0, b = 1;
    const int ha = mw.number(a);
    ASSERT_TRUE(test::place(mw, b, {15, 0.1f, 2.5f}, {0, 0, 1}));
    ASSERT_TRUE(test::place(mw, a, {0, 0.1f, -2.5f}, {-1, 0, 0}));
    ASSERT_TRUE(test::arm(mw, a, 2));
    ASSERT_TRUE(test::arm(mw, a, 1));
    game::player_controller& pc = own(mw, a);
    game::weapon& machine_gun = *pc.all_weapons.at(1);
    game::weapon& shotgun = *pc.all_weapons.at(2);
    // The trigger held, with the machine gun's next shot due in the frame the change is asked.
    auto pull = [](game::weapon& w) {
        w.Shooting(true, true, false);
        w.fire_timer = 10;
        w.on_frame();
    };
    pc.ChangeWeapon(2);
    EXPECT_TRUE(pc.weapon_change_on_its_way());
    pull(machine_gun);
    ASSERT_TRUE(mw.until([&] { return pc.current_weapon_index() == 2; }));
    EXPECT_FALSE(pc.weapon_change_on_its_way());
    pull(shotgun);
    mw.frames(10);
    EXPECT_EQ(mw.menu(b).peer_faults.total(ha), 0u);
    EXPECT_EQ(character(mw, b, ha)->current_weapon_index(), 2);
}
