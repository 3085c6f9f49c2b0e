// A member that sends well-formed events its own rules would never send: every other member bounds what the copy
// of that member's character may do to what the game allows, and the log stays readable.
#include "support/character_world.h"
#include "support/hostile_member.h"
#include "support/match_world.h"

#include "combat/player_controller.h"
#include "combat/rocket.h"
#include "combat/weapon.h"

#include "platform/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace platform;
using test::character;
using test::HostileMember;
using test::MultiWorld;
using test::own;

namespace
{

// Looks at the root objects only and compares the whole name, so children and longer names are not
// counted.
int count_named(World& w, const std::string& name)
{
    int n = 0;
    for (const auto& r : w.roots())
        n += r->name() == name;
    return n;
}

// Counts the lines that contain the piece, so a line that has it twice still counts once.
int lines_with(const test::LogCapture& log, std::string_view piece)
{
    const auto& l = log.lines();
    return int(std::count_if(l.begin(), l.end(), [&](const std::string& s) { return s.find(piece) != s.npos; }));
}

} // namespace

TEST(HostileMember, ABazookaFloodEndsAtTheRocketsTheFireIntervalAllowsAndTheTargetLives)
{
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 3, "warehouse"));
    const std::size_t a = 0, b = 1, c = 2;
    // Members a and b face each other six units apart along z, while c stands 15 units to the
    // side, off the line of fire.
    ASSERT_TRUE(test::place(mw, b, {0, 0.1f, -3}, {0, 0, 1}));
    ASSERT_TRUE(test::place(mw, a, {0, 0.1f, 3}, {0, 0, -1}));
    ASSERT_TRUE(test::place(mw, c, {15, 0.1f, 2.5f}, {0, 0, 1}));
    test::LogCapture log(mw.world(a));
    const int hb = mw.number(b);

    HostileMember liar(mw.world(b).net());
    // The weapon change goes out before the shots so that they are fired with weapon 3, the one
    // whose bullets are checked below. All 200 shots are then raised before a single frame runs,
    // which makes them one burst.
    liar.weapon(hb, 3);
    for (int i = 0; i < 200; ++i)
        liar.shot(hb);
    // Sampled after every frame, because a rocket that has already exploded would not be found at
    // the end. The peak shows whether two were ever in flight together.
    int most_in_flight = 0;
    for (int frame = 0; frame < 120; ++frame)
    {
        mw.frame();
        std::vector<game::rocket*> rockets;
        mw.world(a).find_components(rockets);
        most_in_flight = std::max(most_in_flight, int(rockets.size()));
    }
    game::player_controller* copy = character(mw, a, hb);
    ASSERT_TRUE(copy);
    EXPECT_EQ(most_in_flight, 1);
    EXPECT_EQ(copy->all_weapons[3]->bullets, 4) << "one shot played of the bazooka's 5";
    game::player_controller& me = own(mw, a);
    EXPECT_FALSE(me.is_dead);
    // From 10, one hit of 5 leaves 5. A second rocket would have brought it to 0 and killed the
    // player, which the check above rules out.
    EXPECT_EQ(me.health, 5) << "one rocket's worth";
    EXPECT_EQ(character(mw, c, mw.number(a))->health, me.health);
    EXPECT_LE(lines_with(log, "faster than the weapon fires"), 2) << "one line for the burst, one summary";
}

TEST(HostileMember, CountsAtTheEndsOfIntAreBoundedAndAgreedOnEveryMember)
{
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 3, "warehouse"));
    const std::size_t a = 0, b = 1;
    const int ha = mw.number(a), hb = mw.number(b);
    constexpr int most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    HostileMember liar(mw.world(b).net());
    // One event to send and the state expected afterwards: code, target and count describe the
    // event, while armour, health and dead are what every member's copy of the target must show.
    struct Step
    {
        const char* name;
        int code, target, count;
        int armour, health;
        bool dead;
    };
    // Member b may hurt anyone in the name of its own player, and heal only its own character. A hit is at most
    // the bazooka's 5 and a heal at most a medkit's 3.
    const Step steps[] = {
        {"the largest hit on a takes half its health", 10, ha, most, 0, 5, false},
        {"the smallest hit is no hit", 10, ha, least, 0, 5, false},
        {"b's own character down to half", 10, hb, most, 0, 5, false},
        {"the largest heal is one medkit", 11, hb, most, 0, 8, false},
        {"the smallest heal is no heal", 11, hb, least, 0, 8, false},
        {"b's character dies", 10, hb, most, 0, 3, false},
        {"b's character dies", 10, hb, most, 0, -2, true},
        {"and stays dead however it heals", 11, hb, most, 0, -2, true},
        {"taking no more damage", 10, hb, most, 0, -2, true},
    };
    // The steps run in order on one match, and each starts from the health the last one left. For
    // b's character that is 10 - 5 = 5, 5 + 3 = 8, 8 - 5 = 3 and 3 - 5 = -2, with the least values
    // changing nothing in between. Moving or adding a step changes the numbers expected after it.
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        if (s.code == 10)
            liar.damage(s.target, s.count, hb);
        else
            liar.heal(s.target, s.count);
        // The event has to go round the service before the copies can be compared.
        mw.frames(3);
        // The sender is checked as well: its own copy must apply the same bounds, or the members
        // would disagree about the health.
        for (std::size_t i = 0; i < mw.size(); ++i)
        {
            game::player_controller* pc = character(mw, i, s.target);
            ASSERT_TRUE(pc) << "member " << i;
            EXPECT_EQ(pc->armor, s.armour) << "member " << i;
            EXPECT_EQ(pc->health, s.health) << "member " << i;
            EXPECT_EQ(pc->is_dead, s.dead) << "member " << i;
        }
    }
}

TEST(HostileMember, HitsOnADeadCharacterAtTheServicesFullRateChangeNothingAndLeaveNoBlood)
{
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 3, "warehouse"));
    const std::size_t a = 0, b = 1;
    const int ha = mw.number(a), hb = mw.number(b);
    HostileMember liar(mw.world(b).net());
    // 2,000 hits in a little over a second: under the 2,000 messages a second the service takes from one peer.
    std::vector<int> blood_at_death(mw.size(), -1);
    // At 25 hits a frame, 2,000 hits take 80 frames. With 60 frames to the second that is 1,500
    // hits a second, so raising the 25 much further would get the sender disconnected instead of
    // testing the hits.
    for (int sent = 0; sent < 2000;)
    {
        for (int k = 0; k < 25; ++k, ++sent)
            liar.damage(ha, 5, hb);
        mw.frame();
        // Notes the blood on the first frame in which this member sees the death. The -1 means not
        // seen yet, so later frames do not overwrite the number.
        for (std::size_t i = 0; i < mw.size(); ++i)
            if (blood_at_death[i] < 0 && character(mw, i, ha)->is_dead)
                blood_at_death[i] = count_named(mw.world(i), "blood");
    }
    mw.frames(3);
    for (std::size_t i = 0; i < mw.size(); ++i)
    {
        game::player_controller* pc = character(mw, i, ha);
        ASSERT_TRUE(pc->is_dead) << "member " << i;
        // Two hits of 5 take 10 to exactly 0. Had any later hit counted, the health would be below
        // zero.
        EXPECT_EQ(pc->health, 0) << "member " << i << ": two hits and no more";
        // Fewer is allowed, as blood may disappear with time, but hits after the death must not
        // add to it.
        EXPECT_LE(count_named(mw.world(i), "blood"), blood_at_death[i]) << "member " << i;
        EXPECT_LE(blood_at_death[i], 2) << "member " << i;
    }
    EXPECT_TRUE(mw.world(b).net().is_connected()) << "the flood stayed under the service's rate";
}

TEST(HostileMember, RepeatedRecordsOfOneBodyRebuildNothing)
{
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 3, "warehouse"));
    const std::size_t a = 0, b = 1, c = 2;
    const int hb = mw.number(b);
    game::main_menu& liar = mw.menu(b);
    // The addresses of the present bodies are kept so that the checks below can tell an untouched
    // body from one destroyed and built again.
    game::player_controller* on_a = character(mw, a, hb);
    game::player_controller* on_c = character(mw, c, hb);
    // The new name proves that the records were received and applied. Without it, members that
    // ignored the records altogether would pass the same-body check too.
    liar.my_player->name = "renamed";
    for (int i = 0; i < 100; ++i)
        liar.SendMyPlayerDataToConnectedPlayer(liar.my_player, -1, true);
    mw.frames(3);
    for (auto [i, before] : {std::pair{a, on_a}, std::pair{c, on_c}})
    {
        ASSERT_EQ(mw.characters(i, hb).size(), 1u);
        EXPECT_EQ(character(mw, i, hb), before) << "member " << i << ": the same body";
        EXPECT_EQ(before->p_data->name, "renamed") << "member " << i << ": with the record as last sent";
        std::vector<game::player_controller*> bodies;
        mw.world(i).find_components(bodies);
        EXPECT_EQ(bodies.size(), 3u) << "member " << i;
    }

    // A record under a new view identifier is a new body (a greeting crossing a spawn): it replaces the copy.
    int old_view = liar.my_player->view_id;
    liar.my_player->view_id = mw.world(b).net().allocate_view_id();
    // With the old identifier again, the next record would only repeat the case above.
    ASSERT_NE(liar.my_player->view_id, old_view);
    liar.SendMyPlayerDataToConnectedPlayer(liar.my_player, -1, true);
    mw.frames(3);
    ASSERT_EQ(mw.characters(a, hb).size(), 1u);
    // The old copy has been replaced by now, so on_a serves only as an address to compare and must
    // not be read through.
    EXPECT_NE(character(mw, a, hb), on_a);
    EXPECT_EQ(mw.characters(a, hb)[0]->view->view_id(), liar.my_player->view_id);
}

TEST(HostileMember, OneMalformedEventIsOneLogLineAndAFloodIsSummedUpOnceASecond)
{
    MultiWorld mw;
    ASSERT_TRUE(test::enter_match(mw, 3, "warehouse"));
    const std::size_t a = 0, b = 1;
    const int hb = mw.number(b);
    test::LogCapture log(mw.world(a));
    HostileMember liar(mw.world(b).net());
    const std::string mark = "event 10 from member " + std::to_string(hb);
    // Three character views hear it on every member; it is still one event.
    liar.all(10, Value(Value::ObjectArray{Value(1), Value(2)}));
    mw.frames(3);
    EXPECT_EQ(lines_with(log, mark), 1);
    EXPECT_EQ(mw.menu(a).peer_faults.total(hb), 1u);

    // Then 600 more over two seconds: one summary line a second, counting them all.
    mw.frames(90);
    for (int frame = 0; frame < 120; ++frame)
    {
        for (int k = 0; k < 5; ++k)
            liar.all(10, Value(Value::ObjectArray{Value(1), Value(2)}));
        mw.frame();
    }
    // Seventy frames are more than a second, which gives the summary of the flood's last events
    // time to be written.
    mw.frames(70);
    // The single event plus 120 frames of 5 makes 601. The total counts every malformed event,
    // whether or not it got a log line of its own.
    EXPECT_EQ(mw.menu(a).peer_faults.total(hb), 601u);
    const int lines = lines_with(log, "member " + std::to_string(hb));
    EXPECT_GE(lines, 3);
    EXPECT_LE(lines, 5) << "the first, then one a second";
    // Two lines are not summaries: the one for the single event and the one that opens the flood
    // after the quiet second and a half. With 4 lines in all, 2 must be summaries.
    EXPECT_EQ(lines_with(log, "more events dropped"), lines - 2);
}
