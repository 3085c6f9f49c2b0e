// A newcomer learns every participant from that participant's owner, addressed to it alone, and nothing older.
#include "support/multi_world.h"

#include <gtest/gtest.h>

using test::Heard;
using test::MultiWorld;

namespace
{

/// The position of the first event from `sender` for which `match` holds, or -1.
template <typename F> int first_from(const std::vector<Heard>& heard, int sender, F&& match)
{
    // The count covers only this sender's events, so events of other members in between do not
    // shift it. With senders 2, 1, 2 and a match on the last, the answer for sender 2 is 1, not 2.
    int n = 0;
    for (const Heard& h : heard)
    {
        if (h.sender != sender)
            continue;
        if (match(h))
            return n;
        ++n;
    }
    return -1;
}

// Recognises the record of a participant's player: code 1, 25 elements, the participant's number
// first and -1000 at element 20. A bot's record has the same code and size but carries its owner's
// number at element 20, which is how the test below tells them apart. The null and size checks
// must stay ahead of the indexing.
bool player_record(const Heard& h, int of)
{
    const auto* a = h.content.as_array();
    return h.code == 1 && a && a->size() == 25 && (*a)[0].as_int() == of && (*a)[20].as_int() == -1000;
}

} // namespace

TEST(Greeting, EachMemberSendsItsPlayerThenItsPointTableThenItsBotsToTheNewcomerAlone)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    ASSERT_TRUE(mw.enter_and_spawn(a, "warehouse"));
    ASSERT_TRUE(mw.enter_and_spawn(b, "warehouse"));
    // Before the newcomer is in the room: a line it must never hear.
    mw.world(a).net().raise_event(8, platform::Value("before you came"), {.receivers = platform::Receivers::all});
    mw.frames(3);
    // Drops what a and b heard of each other's entry and spawn, which includes events of code 1.
    // Without this the check below that the old members hear no code 1 would fail.
    mw.forget_heard();

    ASSERT_TRUE(mw.enter(c, "warehouse"));
    ASSERT_TRUE(mw.until([&] { return mw.characters(c, 1).size() == 1 && mw.characters(c, 2).size() == 1; }));
    // The wait above ends when both bodies exist, and the point table and the bots follow the
    // record, so they get a few more frames to arrive.
    mw.frames(3);

    for (int owner : {1, 2})
    {
        SCOPED_TRACE(owner);
        const auto& heard = mw.heard(c);
        int record = first_from(heard, owner, [&](const Heard& h) { return player_record(h, owner); });
        int table = first_from(heard, owner, [](const Heard& h) { return h.code == 3; });
        int bot = first_from(heard, owner, [&](const Heard& h) {
            const auto* d = h.content.as_array();
            return h.code == 1 && d && d->size() == 25 && (*d)[20].as_int() == owner;
        });
        EXPECT_EQ(record, 0) << "the player record comes first";
        // A table or a bot that did not arrive is -1 and its order is not checked. With no table,
        // the maximum below falls back to the record's 0.
        if (table >= 0)
        {
            EXPECT_GT(table, record) << "then the point table";
        }
        if (bot >= 0)
        {
            EXPECT_GT(bot, std::max(record, table)) << "then the bots";
        }
    }
    // This holds only while c has entered but not spawned, since c's own spawn announcement is
    // also of code 1 and would reach both.
    for (std::size_t old : {a, b})
        for (const Heard& h : mw.heard(old))
            EXPECT_NE(h.code, 1) << "a greeting to the newcomer reached member " << mw.number(old);
    for (const Heard& h : mw.heard(c))
        EXPECT_NE(h.code, 8) << "an event from before the entry reached the newcomer";

    // The copies stand where their owners' bodies are now, under the owners' view identifiers.
    game::net_view* copy = mw.characters(c, 1)[0];
    game::net_view* own = mw.characters(a, 1)[0];
    EXPECT_EQ(copy->view->view_id(), own->view->view_id());
    EXPECT_NEAR(platform::length(copy->object().position() - own->object().position()), 0.0f, 0.05f);
}

TEST(Greeting, AMemberStillWaitingForItsFirstSpawnIsAnnouncedByThatSpawn)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    ASSERT_TRUE(mw.enter(a, "courtyard"));
    ASSERT_FALSE(mw.menu(a).my_player->obj) << "still in the respawn wait";
    ASSERT_TRUE(mw.enter(b, "courtyard"));
    mw.frames(3);
    EXPECT_TRUE(mw.characters(b, 1).empty()) << "no body, so no record built at a stale place";
    ASSERT_TRUE(mw.until([&] { return bool(mw.menu(a).my_player->obj); }));
    ASSERT_TRUE(mw.until([&] { return mw.characters(b, 1).size() == 1; }));
    // Half a second more, so that a second body built from a late or repeated record would show.
    mw.frames(30);
    EXPECT_EQ(mw.characters(b, 1).size(), 1u);
}
