// The chat across a room: rows come back from the service, fade oldest first, show only text, and a flood is cut.
#include "match_helpers.h"

#include "hud/player_info.h"

#include "platform/ui.h"

#include <gtest/gtest.h>

using platform::Value;
using test::MultiWorld;

namespace
{

// Reads the panel in list order, so the front entry is the oldest row and back() the newest. A row
// needs children "name" and "mess" that each carry a label, because both are dereferenced at once.
std::vector<std::string> rows(MultiWorld& mw, std::size_t i)
{
    std::vector<std::string> out;
    for (const auto& r : mw.menu(i).chat_massages)
    {
        std::string name = r->find_child("name")->get_component<platform::UiLabel>()->text;
        std::string mess = r->find_child("mess")->get_component<platform::UiLabel>()->text;
        out.push_back(name + "|" + mess);
    }
    return out;
}

using Rows = std::vector<std::string>;

} // namespace

TEST(Chat, ALineComesBackAsARowOnEveryMemberAndRowsFadeOldestFirst)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add(), c = mw.add();
    mw.menu(a).my_player->name = "Anna";
    for (std::size_t i : {a, b, c})
        ASSERT_TRUE(mw.enter_and_spawn(i, "warehouse"));
    // A row takes its name from the sender's character, and a sender without one is shown as
    // "name", so the wait makes sure Anna's has reached c before she speaks.
    ASSERT_TRUE(mw.until([&] { return mw.characters(c, mw.number(a)).size() == 1; }));

    // Typed the way a player does: the chat button, the text, the end of editing.
    game::main_menu& m = mw.menu(a);
    ASSERT_TRUE(mw.world(a).ui().click(*mw.world(a).find("main_menu/game_window/chat/open")));
    ASSERT_TRUE(mw.world(a).ui().type_text(m.chat_input->object(), "one"));
    mw.world(a).ui().end_edit();
    EXPECT_TRUE(rows(mw, a).empty()) << "the own line shows only when it comes back";
    EXPECT_EQ(m.chat_input->text, "");
    mw.frames(2);
    for (std::size_t i : {a, b, c})
        EXPECT_EQ(rows(mw, i), (Rows{"Anna :|one"})) << i;

    // These calls skip the input field. Both lines go out in the same frame, so the check below
    // also shows that their order is kept.
    m.SayToChat("two");
    m.SayToChat("");
    mw.frames(2);
    EXPECT_EQ(rows(mw, c), (Rows{"Anna :|one", "Anna :|two", "Anna :|"})) << "an empty line is a row too";
    // "one" arrived about 4 frames ago; it goes 2 s after it came, and the others follow one period apart.
    mw.frames(110);
    EXPECT_EQ(rows(mw, c).size(), 3u);
    mw.frames(10);
    EXPECT_EQ(rows(mw, c), (Rows{"Anna :|two", "Anna :|"}));
    mw.frames(60);
    EXPECT_EQ(rows(mw, c).size(), 2u);
    // Sent at about frame 184. "two" goes near 240, the empty line near 360 and "late" near 480.
    // So at 249 three rows have become two, at 369 "late" is alone although it is already older
    // than two seconds, and at 489 the panel is empty.
    mw.world(b).net().raise_event(8, Value("late"));
    mw.frames(65);
    EXPECT_EQ(rows(mw, c).size(), 2u) << "the late row waits behind the older one";
    // A player who never chose a name speaks under the one the profile made for it.
    std::string late = mw.menu(b).my_player->name.value_or("") + " :|late";
    EXPECT_EQ(rows(mw, c).back(), late);
    mw.frames(120);
    EXPECT_EQ(rows(mw, c), (Rows{late}));
    mw.frames(120);
    EXPECT_TRUE(rows(mw, c).empty());
}

TEST(Chat, ALineIsShownAsPlainTextCutAtACharacterBoundary)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    // The sender has no character yet: its lines are shown under "name".
    ASSERT_TRUE(mw.enter_and_spawn(a, "warehouse"));
    ASSERT_TRUE(mw.enter(b, "warehouse"));
    // 199 bytes, then a two-byte letter that does not fit in 200.
    std::string long_line = std::string(199, 'x') + "\xc3\xa9" + "tail";
    struct Case
    {
        const char* name;
        std::string sent;
        std::string shown;
    };
    // A control character turns into one space, while the printable rest of an escape sequence
    // stays. In the long line the letter takes bytes 200 and 201; a cut at 200 would leave half of
    // it, so the text ends at 199.
    const Case cases[] = {
        {"control characters", "a\nb\tc\x1b[31m", "a b c [31m"},
        {"a long line", long_line, std::string(199, 'x')},
        {"markup", "<b>bold</b>", "<b>bold</b>"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Without this the previous case's row, two frames old, would still be there and the count
        // of 1 would fail.
        mw.menu(a).ClearChat(true);
        mw.world(b).net().raise_event(8, Value(k.sent));
        mw.frames(2);
        ASSERT_EQ(rows(mw, a).size(), 1u);
        EXPECT_EQ(rows(mw, a)[0], "name :|" + k.shown);
    }
    // The content is a number, which adds no row. The one still counted is the markup case's, far
    // too young to have faded.
    mw.world(b).net().raise_event(8, Value(7));
    mw.frames(2);
    EXPECT_EQ(rows(mw, a).size(), 1u) << "a line that is not text";
}

TEST(Chat, LinesFasterThanAPersonTypesAreDroppedAndTheSenderMaySpeakAgainLater)
{
    MultiWorld mw;
    std::size_t a = mw.add(), b = mw.add();
    mw.menu(a).my_player->name = "Anna";
    mw.menu(b).my_player->name = "Boris";
    for (std::size_t i : {a, b})
        ASSERT_TRUE(mw.enter_and_spawn(i, "warehouse"));
    ASSERT_TRUE(mw.until([&] { return mw.characters(a, mw.number(b)).size() == 1; }));
    // All 40 go out in one frame, straight through the net client and past SayToChat. Five become
    // rows, "spam 0" to "spam 4".
    for (int k = 0; k < 40; ++k)
        mw.world(b).net().raise_event(8, Value("spam " + std::to_string(k)));
    mw.frames(2);
    EXPECT_EQ(rows(mw, a).size(), 5u);
    EXPECT_EQ(rows(mw, a).back(), "Boris :|spam 4") << "the first lines of the burst are kept";
    mw.menu(a).SayToChat("me too");
    mw.frames(2);
    EXPECT_EQ(rows(mw, a).back(), "Anna :|me too") << "another member still speaks";

    // A second of silence is enough for Boris to be heard again. The spam rows are then about 64
    // frames old and still on the panel, so the check looks at the newest row.
    mw.frames(60);
    mw.world(b).net().raise_event(8, Value("later"));
    mw.frames(2);
    EXPECT_EQ(rows(mw, a).back(), "Boris :|later");
}

TEST(Chat, ALoadedSceneEmptiesThePanelAndTheNextRowGetsItsWholePeriod)
{
    MultiWorld mw;
    std::size_t a = mw.add();
    ASSERT_TRUE(mw.enter_and_spawn(a, "warehouse"));
    game::main_menu& m = mw.menu(a);
    m.SayToChat("before");
    mw.frames(2);
    mw.frames(90);
    ASSERT_EQ(rows(mw, a).size(), 1u);
    // The old row has used about 92 of its 120 frames. If that count lived on, "after" would
    // vanish some 28 frames after it came; it is still there after 92 and gone after 132.
    m.ClearChat(true);
    EXPECT_TRUE(rows(mw, a).empty());
    m.SayToChat("after");
    mw.frames(2);
    mw.frames(90);
    EXPECT_EQ(rows(mw, a).size(), 1u) << "1.5 s after it came, whatever the cleared panel had counted";
    mw.frames(40);
    EXPECT_TRUE(rows(mw, a).empty());
}
