// The ends of a match: a member leaving, the room master role passing on, a lost connection, the exit dialog
// and a room that is full.
#include "support/multi_world.h"

#include "combat/player_controller.h"

#include <gtest/gtest.h>

using test::MultiWorld;

namespace
{

// Counts the characters in a member's world by their controller, whoever owns them, so it takes in
// the member's own body as well as the copies of others.
int bodies(platform::World& w)
{
    std::vector<game::player_controller*> found;
    w.find_components(found, true);
    return int(found.size());
}

} // namespace

TEST(Leaving, ALeavingMembersCharacterGoesOnEveryOtherMemberAndTheLowestNumberBecomesMaster)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    // Players only: the bots' own leaving is tested with the bots.
    for (std::size_t i : {a, b, c})
        mw.set_bots_count(i, 0);
    // Members enter in this order, which gives a, b and c the numbers 1, 2 and 3 that the checks
    // below rely on.
    for (std::size_t i : {a, b, c})
        ASSERT_TRUE(mw.enter_and_spawn(i, "courtyard"));
    // Both copies must exist before a leaves. Otherwise the wait for them to be gone would succeed
    // at once and prove nothing.
    ASSERT_TRUE(mw.until([&] { return mw.characters(b, 1).size() == 1 && mw.characters(c, 1).size() == 1; }));
    EXPECT_TRUE(mw.world(a).net().is_master()) << "the creator is the first room master";

    mw.remove(a);
    // Removing a moves the remaining members down: b is now at index 0 and c at index 1, so the
    // old a, b and c must not be used from here on. Their numbers in the room stay 2 and 3.
    ASSERT_TRUE(mw.until([&] { return mw.characters(0, 1).empty() && mw.characters(1, 1).empty(); }));
    mw.frames(2);
    for (std::size_t i : {0u, 1u})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(mw.world(i).net().master(), 2);
        EXPECT_EQ(bodies(mw.world(i)), 2) << "the leaver's body is destroyed, the others stay";
        EXPECT_EQ(mw.menu(i).all_players.size(), 2u);
    }
    // Index 0 is member 2, the lowest number left, so it alone holds the role.
    EXPECT_TRUE(mw.world(0).net().is_master());
    EXPECT_FALSE(mw.world(1).net().is_master());
}

TEST(Leaving, ALostConnectionClearsTheMatchAndShowsTheErrorWindow)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    ASSERT_TRUE(mw.enter_and_spawn(a, "warehouse"));
    ASSERT_TRUE(mw.enter_and_spawn(b, "warehouse"));
    ASSERT_TRUE(mw.until([&] { return mw.characters(a, 2).size() == 1; }));

    // The service ends every connection itself, so neither member has asked to leave and both must
    // take the error path.
    mw.network().service().close_all(service::Cause::shutting_down);
    ASSERT_TRUE(mw.until([&] { return mw.menu(a).state == "null" && mw.menu(b).state == "null"; }));
    mw.frames(2);
    for (std::size_t i : {a, b})
    {
        SCOPED_TRACE(i);
        game::main_menu& m = mw.menu(i);
        EXPECT_TRUE(m.all_players.empty());
        EXPECT_TRUE(m.my_bots.empty());
        EXPECT_EQ(bodies(mw.world(i)), 0);
        EXPECT_TRUE(m.connect_error->active_self());
        EXPECT_FALSE(m.game_main_window->active_self());
        EXPECT_FALSE(m.wait_respawn_window->active_self());
        EXPECT_EQ(m.rooms_scrool->child_count(), 0u);
        EXPECT_EQ(mw.world(i).scene_name(), "warehouse") << "the level stays until the window is confirmed";
        // Confirming the window is what starts the way back to the lobby, so the checks of the
        // level and the window have to come before it.
        m.ConnectErrorOk();
    }
    ASSERT_TRUE(mw.until([&] { return mw.world(a).scene_name() == "lobby" && mw.world(b).scene_name() == "lobby"; }));
    EXPECT_FALSE(mw.menu(a).connect_error->active_self());
    EXPECT_FALSE(mw.world(a).net().is_connected());
}

TEST(Leaving, TheExitDialogGoesBackToTheMenuAtOnceAndTheOthersLoseTheCharacter)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    mw.set_bots_count(a, 0);
    mw.set_bots_count(b, 0);
    ASSERT_TRUE(mw.enter_and_spawn(a, "rooftops"));
    ASSERT_TRUE(mw.enter_and_spawn(b, "rooftops"));
    // Member a must have b's copy first, or its later absence would say nothing about the exit.
    ASSERT_TRUE(mw.until([&] { return mw.characters(a, 2).size() == 1; }));

    mw.menu(b).ExitFromGame();
    mw.menu(b).ExitFromGameYes();
    ASSERT_TRUE(mw.until([&] { return mw.characters(a, 2).empty(); }));
    ASSERT_TRUE(mw.until([&] { return mw.world(b).scene_name() == "lobby"; }));
    EXPECT_FALSE(mw.menu(b).connect_error->active_self()) << "leaving on purpose shows no error";
    EXPECT_FALSE(mw.menu(b).exit_from_game_window->active_self());
    // The number b had in the room is still in its record after the exit.
    EXPECT_EQ(mw.menu(b).my_player->net_id, 2) << "the record stays for the next room";
    // With bots set to 0 on both members, the one body left is a's own.
    EXPECT_EQ(bodies(mw.world(a)), 1);
}

TEST(Leaving, AFullRoomRefusesTheNewcomerWhoGoesBackToTheMenuStillConnected)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // The first member creates the room with its level's capacity: here one member.
    ASSERT_TRUE(mw.until([&] { return mw.world(a).scene_name() == "lobby"; }));
    // Set before a enters, because the room is created with this value. Only a's menu is changed,
    // so b still holds the designer's capacity.
    mw.menu(a).rooms[2]->max_players = 1;
    ASSERT_TRUE(mw.enter(a, "rooftops"));

    // Being in the lobby is not enough: the menu's running tasks must have ended too, so that none
    // of them is still at work when b connects.
    ASSERT_TRUE(mw.until([&] { return mw.world(b).scene_name() == "lobby" && mw.menu(b).task_count() == 0; }));
    game::main_menu& m = mw.menu(b);
    m.ConnectToService();
    // The player count shows that the service's room list has reached b, and only then does the
    // capacity checked next mean anything. Since b's own value was never touched, the 1 can only
    // have come from the service.
    ASSERT_TRUE(mw.until([&] { return m.rooms[2]->players_count == 1; }));
    EXPECT_EQ(m.rooms[2]->max_players, 1) << "the service's capacity replaces the designer's";
    // The row has no join control now; a player with a stale list can still reach the level.
    m.LoadLevelFromRoom(m.rooms[2]);
    // The refusal arrives after the level has been loaded, which is why b stands in the rooftops
    // scene below without being in a room.
    ASSERT_TRUE(mw.until([&] { return m.connect_error->active_self(); }));
    EXPECT_EQ(mw.world(b).scene_name(), "rooftops");
    EXPECT_FALSE(mw.world(b).net().in_room());
    EXPECT_FALSE(m.game_main_window->active_self());
    EXPECT_FALSE(m.wait_respawn_window->active_self());
    EXPECT_EQ(m.state, "null") << "no countdown runs";

    m.ConnectErrorOk();
    // The scene name alone does not show that the menu is ready, so the wait also needs the list
    // to have its three rows again.
    ASSERT_TRUE(mw.until([&] { return mw.world(b).scene_name() == "lobby" && m.rooms_scrool->child_count() == 3; }));
    EXPECT_TRUE(mw.world(b).net().in_lobby()) << "the room list stays live";
    // No frame runs between this call and the two checks: b is still in the service's lobby, so
    // the room window must open at once, with no waiting image.
    m.ConnectToService();
    EXPECT_TRUE(m.rooms_window->active_self());
    EXPECT_FALSE(m.wait_rooms_image->active_self());
}
