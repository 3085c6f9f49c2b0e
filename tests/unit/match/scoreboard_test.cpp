// The kill list on one member: the row text, its colour, the order with ties, and the dump of it.
#include "support/game_test_world.h"

#include "core/main_menu.h"
#include "match/player_list_info.h"

#include "platform/dump.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <gtest/gtest.h>

namespace
{

// The menu comes with the init scene, so it can be looked up only after the load, and the world
// owns it.
struct Board
{
    std::unique_ptr<platform::World> world = test::make_world();
    game::main_menu* menu = nullptr;

    Board()
    {
        EXPECT_TRUE(world->load_scene_now("init").ok());
        menu = world->find_component<game::main_menu>();
    }

    /// The panel's rows top to bottom, as their texts.
    std::vector<std::string> shown() const
    {
        // Reads the panel's children and not the menu's own list, so the tests see the order on
        // screen. Children without a row component are skipped.
        std::vector<std::string> out;
        platform::SceneObject* panel = menu->player_list_root.get();
        for (std::size_t i = 0; i < panel->child_count(); ++i)
            if (auto* row = panel->child(i)->get_component<game::player_list_info>())
                out.push_back(row->txt->text);
        return out;
    }

    void kill(int id, int times)
    {
        // Each call counts one kill, so the rows are put in order again after every single one.
        for (int k = 0; k < times; ++k)
            menu->AddKillToPlayer(id);
    }
};

using Texts = std::vector<std::string>;

} // namespace

TEST(Scoreboard, RowsShowMostKillsFirstAndAmongEqualsTheLaterAdded)
{
    Board b;
    b.menu->AddPlayerToList(1, "Anna", 0, true);
    b.menu->AddPlayerToList(2, "Boris", 0, false);
    b.menu->AddPlayerToList(-2001, "Rex", 0, false);
    // All have 0 kills, so the order is the reverse of the adding.
    EXPECT_EQ(b.shown(), (Texts{"Rex 0", "Boris 0", "Anna 0"}));

    b.kill(1, 2);
    b.kill(-2001, 5);
    EXPECT_EQ(b.shown(), (Texts{"Rex 5", "Anna 2", "Boris 0"}));
    // Boris draws level with Anna at 2 but does not pass her; a row moves up only past fewer
    // kills.
    b.kill(2, 2);
    EXPECT_EQ(b.shown(), (Texts{"Rex 5", "Anna 2", "Boris 2"})) << "a tie keeps the order the rows already had";

    b.kill(77, 1);
    EXPECT_EQ(b.shown(), (Texts{"Rex 5", "Anna 2", "Boris 2"})) << "a kill for nobody here changes no row";
    b.menu->RemovePlayerFromList(2);
    // Removing a participant who is already gone has to do nothing.
    b.menu->RemovePlayerFromList(2);
    // A removed row leaves the panel with the next step, so step before reading it.
    b.world->step(1.0f / 60);
    EXPECT_EQ(b.shown(), (Texts{"Rex 5", "Anna 2"}));

    std::string dump = platform::dump_world(*b.world);
    auto rex = dump.find("\"Rex\""), anna = dump.find("\"Anna\"");
    ASSERT_NE(rex, std::string::npos);
    ASSERT_NE(anna, std::string::npos);
    EXPECT_LT(rex, anna) << "the dump lists the kill list as it is shown";
    EXPECT_NE(dump.find("\"kill_list\""), std::string::npos);
}

TEST(Scoreboard, ASecondRowForAParticipantChangesNothingAndTheOwnRowHasItsColour)
{
    Board b;
    b.menu->AddPlayerToList(1, "Anna", 3, true);
    b.menu->AddPlayerToList(2, "Boris", 0, false);
    // Participant 1 has a row already, so the new name, the 9 kills and the flag are all ignored.
    b.menu->AddPlayerToList(1, "Impostor", 9, false);
    EXPECT_EQ(b.shown(), (Texts{"Anna 3", "Boris 0"}));
    const auto& rows = b.menu->players_list;
    ASSERT_EQ(rows.size(), 2u);
    // The list's index is not the rank: Boris is at 0 here although Anna is shown on top.
    game::player_list_info& anna = *rows[1];
    game::player_list_info& boris = *rows[0];
    EXPECT_EQ(anna.txt->color, anna.my_color);
    EXPECT_NE(boris.txt->color, boris.my_color);

    b.menu->ClearPlayerList();
    // As with a single removal, the cleared rows are gone from the panel after a step.
    b.world->step(1.0f / 60);
    EXPECT_TRUE(b.shown().empty());
    b.menu->AddPlayerToList(2, "Boris", 0, false);
    EXPECT_EQ(b.shown(), (Texts{"Boris 0"})) << "a new list starts after clearing";
}
