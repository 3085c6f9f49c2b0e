// Pickups across a room: who collects, how a removal travels, the room master's countdown and its hand-over, the
// table a newcomer gets, and events about points that do not hold.
#include "match_helpers.h"

#include <gtest/gtest.h>

using platform::Value;
using test::MultiWorld;

namespace
{

game::level_object& point(MultiWorld& mw, std::size_t i, int id)
{
    for (game::level_object* p : test::points(mw.world(i)))
        if (p->id == id)
            return *p;
    ADD_FAILURE() << "member " << i << " has no point " << id;
    return *test::points(mw.world(i)).front();
}

/// Number of event-4 reports member i received for point `id`.
int removal_reports(MultiWorld& mw, std::size_t i, int id)
{
    int n = 0;
    for (const auto& h : mw.heard(i))
        n += h.code == 4 && h.content == Value(id);
    return n;
}

bool item_out(MultiWorld& mw, std::size_t i, int id)
{
    game::level_object& p = point(mw, i, id);
    return p.awalable && p.obj;
}

} // namespace

TEST(Pickups, ATakenItemGoesEverywhereAndComesBackAfterTheRoomMastersLastReport)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    // The pickup rules alone: a bot heads for every item it sees and would take them as well.
    for (std::size_t i = 0; i < mw.size(); ++i)
        mw.set_bots_count(i, 0);
    for (std::size_t i : {a, b, c})
        ASSERT_TRUE(mw.enter_and_spawn(i, "warehouse"));
    mw.frames(5);
    // Point 0 holds a health item; every member numbers it the same.
    for (std::size_t i : {a, b, c})
        ASSERT_TRUE(item_out(mw, i, 0));
    game::level_object& on_a = point(mw, a, 0);
    float spawn_time = on_a.spawn_time;
    mw.forget_heard();

    game::player_controller& taker = *test::own_character(mw, b);
    platform::Vec3 was = taker.object().position();
    test::step_onto(taker, point(mw, b, 0).object().position());
    ASSERT_TRUE(mw.until([&] { return !point(mw, b, 0).obj; }, 10)) << "the member that runs the character collects";
    taker.controller->set_position(was);
    ASSERT_TRUE(mw.until([&] { return removal_reports(mw, a, 0) == 2; }, 20))
        << "the collector's report and the third member's own";
    double last_report = mw.world(a).time().time();
    for (std::size_t i : {a, b, c})
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(point(mw, i, 0).awalable);
        EXPECT_FALSE(point(mw, i, 0).obj);
    }
    EXPECT_EQ(on_a.state, "wait_spawn");
    EXPECT_EQ(point(mw, c, 0).state, "wait") << "only the room master counts down";
    mw.frames(5);
    EXPECT_EQ(removal_reports(mw, a, 0), 2) << "nobody reports a removal twice";

    ASSERT_TRUE(mw.until([&] { return item_out(mw, a, 0) && item_out(mw, b, 0) && item_out(mw, c, 0); }, 900));
    double back = mw.world(a).time().time();
    EXPECT_NEAR(back - last_report, spawn_time, 0.1);
    for (std::size_t i : {a, b, c})
        EXPECT_EQ(point(mw, i, 0).state, "wait_pickup");
    EXPECT_LT(platform::length(point(mw, c, 0).obj->position() - point(mw, c, 0).object().position()), 0.01f);
}

TEST(Pickups, ANewRoomMasterRestartsTheCountdownOfEveryEmptyPoint)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    // The pickup rules alone: a bot heads for every item it sees and would take them as well.
    for (std::size_t i = 0; i < mw.size(); ++i)
        mw.set_bots_count(i, 0);
    for (std::size_t i : {a, b, c})
        ASSERT_TRUE(mw.enter_and_spawn(i, "courtyard"));
    mw.frames(5);
    // Two points are taken on the room master's member and one more on another's; one stays out.
    game::player_controller& anna = *test::own_character(mw, a);
    for (int id : {0, 1})
    {
        test::step_onto(anna, point(mw, a, id).object().position());
        ASSERT_TRUE(mw.until([&] { return !item_out(mw, b, id) && !item_out(mw, c, id); }, 30));
    }
    mw.frames(120);
    ASSERT_EQ(point(mw, a, 0).state, "wait_spawn");
    ASSERT_GT(point(mw, a, 0).spawn_timer, 1.5f);

    // The room master leaves the way a player does, by the exit dialog.
    mw.menu(a).ExitFromGameYes();
    ASSERT_TRUE(mw.until([&] { return mw.world(b).net().is_master(); }, 1200));
    double handed_over = mw.world(b).time().time();
    for (int id : {0, 1})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(point(mw, b, id).state, "wait_spawn");
        EXPECT_LT(point(mw, b, id).spawn_timer, 0.05f) << "restarted, not carried over";
        EXPECT_EQ(point(mw, c, id).state, "wait");
    }
    EXPECT_EQ(point(mw, b, 2).state, "wait_pickup") << "an item that is out stays as it is";

    ASSERT_TRUE(mw.until([&] { return item_out(mw, c, 0) && item_out(mw, c, 1); }, 1200));
    EXPECT_NEAR(mw.world(b).time().time() - handed_over, point(mw, b, 0).spawn_time, 0.1);
    EXPECT_TRUE(item_out(mw, b, 0));
    EXPECT_TRUE(item_out(mw, c, 2));
}

TEST(Pickups, OnlyTheMemberThatRunsACharacterCollectsButAnyCharacterTakesAMoneyCopy)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // The pickup rules alone: a bot heads for every item it sees and would take them as well.
    for (std::size_t i = 0; i < mw.size(); ++i)
        mw.set_bots_count(i, 0);
    // Named, so that no name is drawn from the random numbers that also pick the spawn points the test relies on.
    mw.menu(a).my_player->name = "Anna";
    mw.menu(b).my_player->name = "Bo";
    for (std::size_t i : {a, b})
        ASSERT_TRUE(mw.enter_and_spawn(i, "rooftops"));
    ASSERT_TRUE(mw.until([&] { return mw.characters(a, mw.number(b)).size() == 1; }));
    mw.frames(5);
    game::player_controller& copy_of_b = *mw.characters(a, mw.number(b))[0]->object().get_component<game::player_controller>();

    // A weapon point (5): the copy walks over it on the room master's member and nothing happens there.
    test::step_onto(copy_of_b, point(mw, a, 5).object().position());
    mw.frames(10);
    EXPECT_TRUE(item_out(mw, a, 5));
    EXPECT_TRUE(item_out(mw, b, 5));

    // A dropped money copy goes when any character touches it, but pays only the local player.
    int money_a = mw.menu(a).my_player->money;
    platform::Vec3 spot = copy_of_b.object().position() + platform::Vec3{0, 0.3f, 0};
    ASSERT_TRUE(mw.world(a).instantiate("money", spot, platform::Quat::identity()).ok());
    mw.frames(3);
    EXPECT_EQ(test::count_live<game::money_object>(mw.world(a)), 0);
    EXPECT_EQ(mw.menu(a).my_player->money, money_a);

    game::player_controller& anna = *test::own_character(mw, a);
    ASSERT_TRUE(mw.world(a).instantiate("money", anna.object().position() + platform::Vec3{0, 0.3f, 0},
                                        platform::Quat::identity())
                    .ok());
    mw.frames(3);
    EXPECT_EQ(test::count_live<game::money_object>(mw.world(a)), 0);
    EXPECT_EQ(mw.menu(a).my_player->money, money_a + 10);
}

TEST(Pickups, ANewcomerTakesTheRoomMastersTableAndDropsItemsTheRoomNoLongerHas)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // The pickup rules alone: a bot heads for every item it sees and would take them as well.
    for (std::size_t i = 0; i < mw.size(); ++i)
        mw.set_bots_count(i, 0);
    ASSERT_TRUE(mw.enter_and_spawn(a, "warehouse"));
    game::player_controller& anna = *test::own_character(mw, a);
    platform::Vec3 was = anna.object().position();
    test::step_onto(anna, point(mw, a, 0).object().position());
    ASSERT_TRUE(mw.until([&] { return point(mw, a, 0).state == "wait_spawn"; }, 30));
    // Out of the way, or the item that comes back is taken at once.
    anna.controller->set_position(was);

    ASSERT_TRUE(mw.enter(b, "warehouse"));
    ASSERT_TRUE(mw.until([&] { return mw.menu(b).level_objects.size() == test::points(mw.world(b)).size(); }, 30));
    mw.frames(3);
    EXPECT_FALSE(point(mw, b, 0).awalable);
    EXPECT_EQ(point(mw, b, 0).state, "wait");
    EXPECT_EQ(test::count_live<game::pickuped_object>(mw.world(b)),
              test::count_live<game::pickuped_object>(mw.world(a)))
        << "the level's own item under the empty point is gone";
    EXPECT_EQ(point(mw, b, 1).state, "wait_pickup");

    // When the item comes back it comes back once on the newcomer too.
    ASSERT_TRUE(mw.until([&] { return item_out(mw, b, 0); }, 900));
    EXPECT_EQ(test::count_live<game::pickuped_object>(mw.world(b)),
              test::count_live<game::pickuped_object>(mw.world(a)));
}

TEST(PickupEvents, PointEventsThatDoNotHoldChangeNothing)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // The pickup rules alone: a bot heads for every item it sees and would take them as well.
    for (std::size_t i = 0; i < mw.size(); ++i)
        mw.set_bots_count(i, 0);
    for (std::size_t i : {a, b})
        ASSERT_TRUE(mw.enter_and_spawn(i, "warehouse"));
    mw.frames(5);
    int items = test::count_live<game::pickuped_object>(mw.world(a));
    platform::NetClient& other = mw.world(b).net();
    using IntArray = std::vector<std::int32_t>;

    struct Case
    {
        const char* name;
        std::uint8_t code;
        Value content;
        platform::EventOptions options;
    };
    const Case cases[] = {
        {"a new item announced by a member that is not the room master", 5, Value(3), {}},
        {"a removal of a point nobody has", 4, Value(99), {}},
        {"a removal that is not a number", 4, Value("0"), {}},
        {"a table from a member that is not the room master", 3,
         Value(Value::ObjectArray{Value(IntArray{5, 4, 3}), Value(std::vector<bool>{false, false, false})}),
         {.receivers = platform::Receivers::all}},
        {"a table of arrays of two lengths", 3,
         Value(Value::ObjectArray{Value(IntArray{0, 1}), Value(std::vector<bool>{false})}),
         {.receivers = platform::Receivers::all}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        other.raise_event(k.code, k.content, k.options);
        mw.frames(3);
        for (std::size_t i : {a, b})
        {
            EXPECT_EQ(test::count_live<game::pickuped_object>(mw.world(i)), items);
            for (game::level_object* p : test::points(mw.world(i)))
                EXPECT_EQ(p->state, "wait_pickup") << p->object().name();
            EXPECT_EQ(point(mw, i, 5).id, 5);
        }
    }
}

TEST(PickupEvents, TheTableGoesWithTheLevel)
{
    MultiWorld mw;
    std::size_t a = mw.add();
    // The pickup rules alone: a bot heads for every item it sees and would take them as well.
    for (std::size_t i = 0; i < mw.size(); ++i)
        mw.set_bots_count(i, 0);
    ASSERT_TRUE(mw.enter_and_spawn(a, "warehouse"));
    ASSERT_EQ(mw.menu(a).level_objects.size(), test::points(mw.world(a)).size());
    mw.menu(a).ExitFromGameYes();
    ASSERT_TRUE(mw.until([&] { return mw.world(a).scene_name() == "lobby"; }));
    EXPECT_TRUE(mw.menu(a).level_objects.empty());
    // What a late event or a hand-over would do in the lobby finds no point.
    mw.menu(a).RemoveLevelObject(0);
    mw.menu(a).CreateLevelObject(0);
    mw.menu(a).CheckEmptyLevelObjects();
    mw.frames(2);
    EXPECT_EQ(test::count_live<game::pickuped_object>(mw.world(a)), 0);
}

TEST(Pickups, ANewcomerLeftWithoutATableNumbersItsOwnPointsWhenItBecomesRoomMaster)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // The pickup rules alone: a bot heads for every item it sees and would take them as well.
    for (std::size_t i = 0; i < mw.size(); ++i)
        mw.set_bots_count(i, 0);
    ASSERT_TRUE(mw.enter_and_spawn(a, "courtyard"));
    ASSERT_TRUE(mw.enter(b, "courtyard"));
    // As if the room master had gone before its table reached the newcomer.
    mw.frames(3);
    mw.menu(b).level_objects.clear();
    mw.menu(a).ExitFromGameYes();
    ASSERT_TRUE(mw.until([&] { return mw.world(b).net().is_master(); }, 1200));
    auto pts = test::points(mw.world(b));
    ASSERT_EQ(mw.menu(b).level_objects.size(), pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i)
    {
        EXPECT_EQ(pts[i]->id, int(i));
        EXPECT_EQ(pts[i]->state, "wait_pickup") << "the level's own items are the room's now";
    }
}
