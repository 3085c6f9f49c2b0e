// Who hears which event: announcements skip their sender, events to all act on the sender only when they come
// back, and the service's stamp, not the content, says who sent an event.
#include "support/multi_world.h"

#include "combat/player_controller.h"

#include <gtest/gtest.h>

using platform::Receivers;
using platform::Value;
using test::MultiWorld;

namespace
{
game::player_controller& controller_of(const game::net_view& v)
{
    return *v.object().get_component<game::player_controller>();
}
} // namespace

TEST(Events, ASpawnAnnouncementReachesEveryOtherMemberButNotItsSender)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    ASSERT_TRUE(mw.enter(a, "warehouse"));
    ASSERT_TRUE(mw.enter(b, "warehouse"));
    ASSERT_TRUE(mw.enter(c, "warehouse"));
    mw.forget_heard();
    ASSERT_TRUE(mw.until([&] {
        return mw.characters(b, 1).size() == 1 && mw.characters(c, 1).size() == 1 && mw.menu(a).my_player->obj;
    }));
    mw.frames(3);
    auto announcements_from_a = [&](std::size_t i) {
        int n = 0;
        for (const auto& h : mw.heard(i))
            n += h.code == 1 && h.sender == 1;
        return n;
    };
    EXPECT_EQ(announcements_from_a(a), 0);
    EXPECT_EQ(announcements_from_a(b), 1);
    EXPECT_EQ(announcements_from_a(c), 1);
    EXPECT_EQ(mw.characters(a, 1).size(), 1u) << "the owner built its body itself, once";
}

TEST(Events, EventsToAllTakeEffectOnTheSenderOnlyWhenTheyComeBack)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    ASSERT_TRUE(mw.enter_and_spawn(b, "courtyard"));
    ASSERT_TRUE(mw.enter_and_spawn(a, "courtyard"));
    int me = mw.number(a);
    game::player_controller& own = controller_of(*mw.characters(a, me)[0]);
    // The spawn asked for the start weapon; it is shown once the request has been round the service.
    EXPECT_EQ(own.current_weapon_index(), -1);
    ASSERT_TRUE(mw.until([&] { return own.current_weapon_index() == 0; }, 3));
    ASSERT_TRUE(mw.until([&] { return mw.characters(b, me).size() == 1; }));
    game::player_controller& copy = controller_of(*mw.characters(b, me)[0]);

    int health = own.health;
    ASSERT_EQ(copy.health, health);
    own.nv->AddDamegeToNet(game::Damage{.count = 2, .owner_id = mw.number(b)});
    EXPECT_EQ(own.health, health) << "nothing changes before the event comes back";
    mw.frame();
    EXPECT_EQ(own.health, health) << "the event is still on its way";
    mw.frame();
    EXPECT_EQ(own.health, copy.health);
    EXPECT_LT(own.health + own.armor, health + 5) << "the hit took effect on both copies alike";
}

TEST(SenderStamping, AMemberCannotActUnderAnotherMembersNumber)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    // No bots: their shots would be heard from member 2 as well.
    for (std::size_t i : {a, b, c})
        mw.set_bots_count(i, 0);
    for (std::size_t i : {a, b, c})
        ASSERT_TRUE(mw.enter_and_spawn(i, "warehouse"));
    ASSERT_TRUE(mw.until([&] { return mw.characters(c, 1).size() == 1 && mw.characters(c, 2).size() == 1; }));
    mw.frames(10);
    game::net_view* a_on_c = mw.characters(c, 1)[0];
    int a_weapon = controller_of(*a_on_c).current_weapon_index();
    mw.forget_heard();

    // Member 2 tries, in turn: to remove member 1's player, to announce a body under member 1's number with its
    // own view identifier, and to change member 1's weapon.
    platform::NetClient& liar = mw.world(b).net();
    liar.raise_event(2, Value(1), {.receivers = Receivers::others});
    Value::ObjectArray claim = {Value(1), Value(2077), Value(false), Value(false), Value(0),    Value(0),    Value(0),
             Value(0), Value("me"), Value(10),    Value(0),     Value(0),    Value(0.0f), Value(0.0f),
             Value(0.0f), Value(0.0f), Value(0.0f), Value(0.0f), Value(1.0f), Value(0),   Value(-1000),
             Value(false), Value(false), Value(false), Value(false)};
    liar.raise_event(1, Value(claim), {.receivers = Receivers::others});
    liar.raise_event(12, Value(Value::ObjectArray{Value(3), Value(1)}), {.receivers = Receivers::all});
    mw.frames(5);

    ASSERT_EQ(mw.codes_from(c, 2), (std::vector<int>{2, 1, 12}));
    for (const auto& h : mw.heard(c))
        EXPECT_EQ(h.sender, 2) << "every event carries the number of the connection it came on";
    ASSERT_EQ(mw.characters(c, 1).size(), 1u);
    EXPECT_EQ(mw.characters(c, 1)[0], a_on_c) << "member 1's copy is untouched";
    EXPECT_EQ(controller_of(*a_on_c).current_weapon_index(), a_weapon);
    EXPECT_EQ(mw.characters(a, 1).size(), 1u) << "and so is member 1's own body";
}
