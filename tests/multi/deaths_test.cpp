// Deaths as the room sees them: the owner's wait and killer panel, the money drop on every member, the kill credit,
// the armour offer every fifth death, and death reports that do not hold.
#include "match_helpers.h"

#include "match/player_list_info.h"

#include "platform/ui.h"

#include <gtest/gtest.h>

using platform::Value;
using test::MultiWorld;

namespace
{

// Gives the n-th name to member n, so there must be at least as many members as names. The tests
// call it before anyone enters a level.
void name_players(MultiWorld& mw, std::initializer_list<const char*> names)
{
    std::size_t i = 0;
    for (const char* n : names)
        mw.menu(i++).my_player->name = n;
}

// Returns -1 when the member's list has no row for that id, so an expected 0 also proves that the
// row exists.
int row_kills(MultiWorld& mw, std::size_t i, int id)
{
    for (const auto& r : mw.menu(i).players_list)
        if (r && r->id == id)
            return r->kills;
    return -1;
}

// An empty reference counts as inactive, so a false result does not prove that the object exists.
bool active(const platform::Ref<platform::SceneObject>& o)
{
    return o && o->active_self();
}

} // namespace

TEST(Deaths, AKillDropsMoneyEverywhereAndCreditsTheKillerOnEveryMember)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    name_players(mw, {"Anna", "Boris", "Carla"});
    for (std::size_t i : {a, b, c})
        ASSERT_TRUE(mw.enter_and_spawn(i, "warehouse"));
    // The literals are member numbers, which follow joining order from 1: a must see Boris (2),
    // and c must see Anna (1), before the death is staged.
    ASSERT_TRUE(mw.until([&] { return mw.characters(a, 2).size() == 1 && mw.characters(c, 1).size() == 1; }));
    int boris = mw.number(b);
    // Taken before the death, while the record still points at the living body; the drops are
    // compared with this place later.
    platform::Vec3 body = mw.menu(a).my_player->obj->position();

    // The panel checks that follow run without a frame in between: the dying member switches its
    // own windows at once and does not wait for the room.
    test::die(mw, a, boris);
    game::main_menu& m = mw.menu(a);
    EXPECT_EQ(m.state, "wait_respawn");
    EXPECT_TRUE(active(m.wait_respawn_window));
    EXPECT_FALSE(active(m.player_controlls_window));
    EXPECT_TRUE(active(m.killer_name_window));
    EXPECT_EQ(m.killer_name->text, "Boris");
    // The kill credit and the drop travel as events, so the other members need a few frames to
    // receive them.
    mw.frames(3);
    for (std::size_t i : {a, b, c})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(row_kills(mw, i, boris), 1);
        // The list runs from fewest to most kills, so the leader is its last entry.
        EXPECT_EQ(mw.menu(i).players_list.back()->id, boris) << "the most kills are shown on top";
        std::vector<game::money_object*> drops;
        mw.world(i).find_components(drops);
        ASSERT_EQ(drops.size(), 1u) << "one drop on every member, the dying one included";
        EXPECT_LT(platform::length(drops[0]->object().position() - body), 0.01f);
    }
    EXPECT_EQ(mw.menu(b).my_kills, 1);
    EXPECT_EQ(mw.menu(a).my_kills, 0);
    EXPECT_EQ(mw.menu(c).my_kills, 0);
    EXPECT_EQ(m.my_deaths, 1);

    ASSERT_TRUE(test::respawned(mw, a));
    EXPECT_FALSE(active(m.wait_respawn_window));
    EXPECT_TRUE(active(m.player_controlls_window));

    // Killed by its own rocket: the victim is its own killer and gets the kill.
    test::die(mw, a, mw.number(a));
    mw.frames(3);
    EXPECT_EQ(m.killer_name->text, "Anna");
    EXPECT_EQ(m.my_kills, 1);
    EXPECT_EQ(row_kills(mw, c, mw.number(a)), 1);

    // With no killer the panel does not show the previous death's name.
    ASSERT_TRUE(test::respawned(mw, a));
    // -1 means no killer. Anna's name was shown for the death before, so a panel left open would
    // be caught here.
    test::die(mw, a, -1);
    EXPECT_FALSE(active(m.killer_name_window));
}

TEST(Deaths, TheArmourOfferComesEveryFifthDeathAndBoughtArmourLastsOneLife)
{
    MultiWorld mw;
    std::size_t a = mw.add();
    ASSERT_TRUE(mw.enter_and_spawn(a, "courtyard"));
    game::main_menu& m = mw.menu(a);
    for (int death = 1; death <= 5; ++death)
    {
        SCOPED_TRACE(death);
        EXPECT_FALSE(active(m.armor_button));
        test::die(mw, a, -1);
        // The fifth death is left without a respawn, because the offer is made during the wait and
        // is checked there.
        if (death < 5)
        {
            ASSERT_TRUE(test::respawned(mw, a));
        }
    }
    EXPECT_TRUE(active(m.armor_button)) << "offered in the wait after the fifth death";
    // The fifth death sets the count back to 0, so the next offer is again five deaths away.
    EXPECT_EQ(m.my_deaths, 0);

    // The price is 500. One short opens the no-money window, leaves the offer standing and gives
    // no armour; the exact sum below is accepted and leaves 0.
    m.my_player->money = 499;
    ASSERT_TRUE(mw.world(a).ui().click(*m.armor_button));
    EXPECT_TRUE(active(m.no_money_window));
    EXPECT_TRUE(active(m.armor_button));
    EXPECT_EQ(m.my_player->armor, 0);

    m.my_player->money = 500;
    ASSERT_TRUE(mw.world(a).ui().click(*m.armor_button));
    EXPECT_FALSE(active(m.armor_button));
    EXPECT_EQ(m.my_player->money, 0);
    // The purchase goes to the player's record first, as no new body exists yet; the next spawn
    // carries the 10 over to the character.
    EXPECT_EQ(m.my_player->armor, 10);

    ASSERT_TRUE(test::respawned(mw, a));
    EXPECT_EQ(test::own_character(mw, a)->armor, 10) << "the spawn after buying wears it";
    // This is death 6, the first of the new count.
    test::die(mw, a, -1);
    EXPECT_EQ(m.my_player->armor, 0) << "and the next death takes it off";
    ASSERT_TRUE(test::respawned(mw, a));
    EXPECT_EQ(test::own_character(mw, a)->armor, 0);

    // Leaving the room keeps the count: death 6 is behind us, 7 comes here, 8 to 10 in another room.
    test::die(mw, a, -1);
    ASSERT_TRUE(test::respawned(mw, a));
    // The count stands at 2 here. Deaths 8, 9 and 10 bring it to 5, so the offer at the end
    // appears only if leaving did not reset it; a fresh count would stop at 3.
    mw.menu(a).ExitFromGameYes();
    ASSERT_TRUE(mw.enter_and_spawn(a, "warehouse"));
    for (int death = 8; death <= 10; ++death)
    {
        SCOPED_TRACE(death);
        EXPECT_FALSE(active(m.armor_button));
        test::die(mw, a, -1);
        if (death < 10)
        {
            ASSERT_TRUE(test::respawned(mw, a));
        }
    }
    EXPECT_TRUE(active(m.armor_button));
}

TEST(Deaths, ABotsDeathLeavesThePlayersWaitAndCountersAlone)
{
    MultiWorld mw;
    std::size_t a = mw.add();
    ASSERT_TRUE(mw.enter_and_spawn(a, "courtyard"));
    game::main_menu& m = mw.menu(a);
    // The death is handed straight to the menu. The player's own body is still alive, so the state
    // has to stay "game" and neither counter may move.
    m.IAmDead(-1, true, -2001, {});
    EXPECT_EQ(m.state, "game");
    EXPECT_FALSE(active(m.wait_respawn_window));
    EXPECT_EQ(m.my_deaths, 0);
    EXPECT_EQ(m.my_kills, 0);
}

TEST(DeathReports, KillsAndDropsThatNoDeathOfTheSendersExplainsChangeNothing)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    // No bots: their shots, pickups and random draws would be mixed into what this test counts.
    for (std::size_t i = 0; i < mw.size(); ++i)
        mw.set_bots_count(i, 0);
    for (std::size_t i : {a, b, c})
        ASSERT_TRUE(mw.enter_and_spawn(i, "warehouse"));
    ASSERT_TRUE(mw.until([&] { return mw.characters(a, 3).size() == 1 && mw.characters(c, 1).size() == 1; }));
    int carla = mw.number(c);
    // Events raised here bypass Carla's menu, so the room receives reports that no death on her
    // side produced.
    platform::NetClient& liar = mw.world(c).net();
    // A drop report, code 7, holds the player's number and a position. This one is well formed,
    // but Carla sends it and it names Anna. A kill report, code 6, holds just the killer's number.
    Value drop_of_anna(Value::ObjectArray{Value(mw.number(a)), Value(platform::Vec3{1, 0, 1})});

    struct Case
    {
        const char* name;
        std::uint8_t code;
        Value content;
    };
    const Case cases[] = {
        {"a kill with no death before it", 6, Value(carla)},
        {"a drop for another member's player", 7, drop_of_anna},
        {"a drop without a position", 7, Value(Value::ObjectArray{Value(carla)})},
        {"a drop at no finite place", 7, Value(Value::ObjectArray{Value(carla), Value(platform::Vec3{NAN, 0, 0})})},
        {"a drop for nobody here", 7, Value(Value::ObjectArray{Value(-77), Value(platform::Vec3{1, 0, 1})})},
        {"a kill with the wrong content", 6, Value("me")},
    };
    // Nothing is reset between cases, so a report that got through would also fail the cases after
    // it; the first trace printed names the culprit.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        liar.raise_event(k.code, k.content);
        mw.frames(3);
        for (std::size_t i : {a, b, c})
        {
            EXPECT_EQ(row_kills(mw, i, carla), 0);
            EXPECT_EQ(test::count_live<game::money_object>(mw.world(i)), 0);
        }
        EXPECT_EQ(mw.menu(c).my_kills, 0);
    }

    // One body dies once: a second report for it, before the respawn, drops nothing and credits nobody.
    test::die(mw, c, mw.number(b));
    mw.frames(3);
    for (std::size_t i : {a, b, c})
        ASSERT_EQ(test::count_live<game::money_object>(mw.world(i)), 1);
    // Both repeats are well formed and come from the member that really died. What rules them out
    // is that this death has already been used up and Carla has not respawned.
    liar.raise_event(7, Value(Value::ObjectArray{Value(carla), Value(platform::Vec3{2, 0, 2})}));
    liar.raise_event(6, Value(mw.number(b)));
    mw.frames(3);
    for (std::size_t i : {a, b, c})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(test::count_live<game::money_object>(mw.world(i)), 1);
        EXPECT_EQ(row_kills(mw, i, mw.number(b)), 1);
    }
    EXPECT_EQ(mw.menu(b).my_kills, 1);
}
