// Spawning and respawning as the other members see it: the order of removal, weapon and announcement.
#include "support/multi_world.h"

#include "combat/player_controller.h"

#include <gtest/gtest.h>

using test::MultiWorld;

// The events a member hears are compared as exact ordered lists, so a missing, extra or reordered
// one fails: 2 is the removal, 12 the weapon, 1 the announcement.
TEST(Respawn, TheFirstSpawnSendsNoRemovalAndARespawnSendsRemovalThenWeaponThenAnnouncement)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // No bots: their shots, pickups and random draws would be mixed into what this test counts.
    for (std::size_t i = 0; i < mw.size(); ++i)
        mw.set_bots_count(i, 0);
    // The observer spawns first and the other member only enters, so that its first spawn is still
    // to come when the record is cleared.
    ASSERT_TRUE(mw.enter_and_spawn(b, "warehouse"));
    ASSERT_TRUE(mw.enter(a, "warehouse"));
    int me = mw.number(a);
    mw.frames(2);
    mw.forget_heard();

    ASSERT_TRUE(mw.until([&] { return bool(mw.menu(a).my_player->obj); }));
    ASSERT_TRUE(mw.until([&] { return mw.characters(b, me).size() == 1; }));
    mw.frames(2);
    EXPECT_EQ(mw.codes_from(b, me), (std::vector<int>{12, 1})) << "no removal before the first body";
    // Kept as a number, because the respawn replaces the body this view belongs to.
    int first_view = mw.characters(b, me)[0]->view->view_id();

    mw.forget_heard();
    mw.menu(a).RespawnMyPlayer();
    mw.frames(3);
    EXPECT_EQ(mw.codes_from(b, me), (std::vector<int>{2, 12, 1}));
    EXPECT_EQ(mw.heard(b).front().content, platform::Value(me)) << "the removal names the participant";
    // The weapon event comes back to its sender too, so a hears its own 12 but neither 2 nor 1.
    EXPECT_EQ(mw.codes_from(a, me), (std::vector<int>{12})) << "removal and announcement go to the others only";

    auto copies = mw.characters(b, me);
    ASSERT_EQ(copies.size(), 1u) << "the new body replaces the old one";
    EXPECT_NE(copies[0]->view->view_id(), first_view) << "every spawn has a new view identifier";
    EXPECT_EQ(copies[0]->view->view_id(), mw.menu(a).my_player->view_id);
    EXPECT_EQ(mw.characters(a, me).size(), 1u);
}

TEST(Respawn, ACopyStandsWhereItsOwnerStandsOnceTheOwnerStops)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    ASSERT_TRUE(mw.enter_and_spawn(a, "rooftops"));
    ASSERT_TRUE(mw.enter_and_spawn(b, "rooftops"));
    // Members are numbered in order of entry here: 1 is a's character, 2 is b's.
    ASSERT_TRUE(mw.until([&] { return mw.characters(b, 1).size() == 1; }));
    game::net_view* own = mw.characters(a, 1)[0];
    game::net_view* copy = mw.characters(b, 1)[0];
    platform::Vec3 start = own->object().position();
    // The owner walks with the key held, then stops; the copy follows the stream of ten writes a second.
    mw.world(a).input().press_key(platform::Key::w);
    mw.frames(45);
    mw.world(a).input().release_key(platform::Key::w);
    // Half a second at 60 frames a second, about five writes, lets the owner come to rest before
    // its position is taken.
    mw.frames(30);
    platform::Vec3 stop = own->object().position();
    // Without this a key that did nothing would pass, as both bodies would agree at the spawn
    // point.
    EXPECT_GT(platform::length(stop - start), 0.5f) << "the owner moved";
    // Twelve more frames span about two writes, so drift in either body would show.
    mw.frames(12);
    EXPECT_NEAR(platform::length(own->object().position() - stop), 0.0f, 0.05f) << "and stands";
    EXPECT_NEAR(platform::length(copy->object().position() - stop), 0.0f, 0.05f);
    EXPECT_NEAR(platform::length(mw.characters(a, 2)[0]->object().position() -
                                 mw.characters(b, 2)[0]->object().position()),
                0.0f, 0.05f)
        << "and the other way round";
}
