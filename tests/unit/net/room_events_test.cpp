// The controller's room events: a participant announcement becomes a remote copy, and content of the wrong shape
// or naming a participant the sender does not run is logged and dropped whole.
#include "combat/player_controller.h"
#include "combat/weapon.h"
#include "core/main_menu.h"
#include "net/net_view.h"
#include "support/game_test_world.h"

#include "platform/net_client.h"
#include "platform/world.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform;
using game::main_menu;
using game::net_view;

namespace
{

/// One member alone in a room (offline: member 1), with every warning line kept.
struct Member
{
    // Owns the scene and with it the menu below.
    std::unique_ptr<World> world = test::make_world();
    // Borrowed from the world, so it is valid only as long as the world is.
    main_menu* menu = nullptr;
    // Lines add up until a test clears them. Clear before checking that one particular event was
    // or was not dropped.
    std::vector<std::string> warnings;

    Member()
    {
        // The sink holds this, so a Member has to stay at the address where it was built.
        world->log().set_sink([this](LogLevel level, std::string_view, std::string_view line) {
            if (level >= LogLevel::warning)
                warnings.emplace_back(line);
        });
        // EXPECT and not ASSERT, because a fatal assertion returns a value expression and does not
        // compile in a constructor.
        EXPECT_TRUE(world->load_scene_now("init").ok());
        menu = world->find_component<main_menu>();
        // Offline mode has to be chosen before the join, which then needs no server and makes this
        // member number 1.
        world->net().set_offline_mode(true);
        world->net().join_or_create_room("practice", 0);
        test::pump(*world, 1);
        EXPECT_TRUE(world->net().in_room());
        // A level where every member brings two bots.
        menu->temp_room = std::make_shared<game::LevelRoom>();
        // The allowance that on_event holds each sender to. The bot test fills it with two bots
        // and later sets it to 0.
        menu->temp_room->bots_count = 2;
        // Drops whatever loading and joining logged, so a test can assert that its own events left
        // no warning.
        warnings.clear();
    }
    /// The copies of participant `id` in the registry.
    std::vector<net_view*> copies(int id)
    {
        // The registry may hold references whose target is gone, hence the null test. The returned
        // pointers own nothing; ask again after an event that may remove or replace a copy.
        std::vector<net_view*> out;
        for (auto& r : menu->all_players)
            if (net_view* v = r.get(); v && v->net_id == id)
                out.push_back(v);
        return out;
    }
    [[nodiscard]] bool dropped(int code) const
    {
        // Both marks must stand in the same line. The words after the number keep code 1 from
        // matching a code such as 11. The sender is not compared, and a member's later faults may
        // be counted without a line, so this cannot count drops.
        std::string mark = "event " + std::to_string(code) + " from member";
        for (const auto& w : warnings)
            if (w.find(mark) != std::string::npos && w.find("dropped") != std::string::npos)
                return true;
        return false;
    }
};

/// A participant announcement as an honest member sends it.
Value::ObjectArray record(int net_id, int view_id, int owner = -1000)
{
    // The assertions of the first test follow these positions: -1 at 7 is the torso index, 7 and 3
    // at 9 and 10 are health and armor, 12 to 14 the position, 4 at 19 the kills, and the last
    // four bools the lasers of four weapons.
    return {Value(net_id),  Value(view_id), Value(false), Value(false), Value(1),     Value(0),    Value(2),
            Value(-1),      Value("Anna"),  Value(7),     Value(3),     Value(2),     Value(1.0f), Value(0.0f),
            Value(2.0f),    Value(0.0f),    Value(0.0f),  Value(0.0f),  Value(1.0f),  Value(4),    Value(owner),
            Value(true),    Value(false),   Value(true),  Value(false)};
}

} // namespace

TEST(RoomEvents, AnAnnouncementBuildsARemoteCopyFromItsTwentyFiveElements)
{
    Member m;
    Value::ObjectArray r = record(2, 2001);
    r[2] = Value(true); // claims to be the receiver's own player
    r[3] = Value(true); // and a bot it runs
    // The arguments are the event code, its content and the sending member. Code 1 is an
    // announcement.
    m.menu->on_event(1, Value(r), 2);
    auto copies = m.copies(2);
    // Guards copies[0], which would be out of range if the record had been dropped.
    ASSERT_EQ(copies.size(), 1u);
    net_view& nv = *copies[0];
    EXPECT_FALSE(nv.is_mine) << "a received record is always somebody else's";
    EXPECT_FALSE(nv.is_bot);
    EXPECT_EQ(nv.net_name, "Anna");
    ASSERT_TRUE(nv.view);
    EXPECT_EQ(nv.view->view_id(), 2001);
    EXPECT_EQ(nv.object().name(), "Anna");
    EXPECT_NEAR(nv.object().position().x, 1.0f, 1e-4f);
    EXPECT_NEAR(nv.object().position().z, 2.0f, 1e-4f);
    game::player_controller& pc = *nv.object().get_component<game::player_controller>();
    EXPECT_EQ(pc.health, 7);
    EXPECT_EQ(pc.armor, 3);
    EXPECT_EQ(pc.bot_owner_id, -1000);
    EXPECT_EQ(pc.current_weapon_index(), 2) << "the copy starts with the owner's weapon";
    ASSERT_TRUE(pc.p_data);
    EXPECT_EQ(pc.p_data->kills, 4);
    EXPECT_EQ(pc.p_data->torso_index, -1);
    ASSERT_TRUE(pc.p_data->weapons_data);
    ASSERT_EQ(pc.p_data->weapons_data->size(), 4u);
    EXPECT_TRUE((*pc.p_data->weapons_data)[0]->laser);
    EXPECT_FALSE((*pc.p_data->weapons_data)[1]->laser);
    EXPECT_TRUE((*pc.p_data->weapons_data)[2]->laser);
    // The only text in the record is the participant's name, so a copy's weapons start without
    // names.
    EXPECT_FALSE((*pc.p_data->weapons_data)[0]->weapon_name.has_value());
    EXPECT_TRUE(m.warnings.empty());
}

TEST(RoomEvents, ContentOfTheWrongShapeIsLoggedAndDroppedWhole)
{
    Value::ObjectArray short_record = record(2, 2001);
    short_record.pop_back();
    Value::ObjectArray wrong_name = record(2, 2001);
    wrong_name[8] = Value(5);
    Value::ObjectArray nan_place = record(2, 2001);
    // Element 13 is the y of the position. The type is right here and the value alone is at fault.
    nan_place[13] = Value(std::nanf(""));
    struct Case
    {
        const char* name;
        std::uint8_t code;
        Value content;
    };
    // Codes 1 to 8 each get at least one content their decoder refuses. This checks that on_event
    // stops at that refusal; the reasons themselves are covered by the decoder tests.
    const Case cases[] = {
        {"an announcement of 24 elements", 1, Value(short_record)},
        {"a name that is no text", 1, Value(wrong_name)},
        {"a position that is not a number", 1, Value(nan_place)},
        {"an announcement that is no array", 1, Value(2)},
        {"a removal that is no int", 2, Value("2")},
        {"a point table whose arrays differ", 3,
         Value(Value::ObjectArray{Value(std::vector<std::int32_t>{0, 1}), Value(std::vector<bool>{true})})},
        {"a point that is no int", 4, Value(1.5f)},
        {"a new item that is no int", 5, Value()},
        {"a kill that is no int", 6, Value(true)},
        {"a money drop without its position", 7, Value(Value::ObjectArray{Value(2), Value(3)})},
        {"a chat line that is no text", 8, Value(8)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new world for each case, since warnings add up and a sender's later faults may not be
        // written as lines of their own.
        Member m;
        m.menu->on_event(c.code, c.content, 2);
        EXPECT_TRUE(m.dropped(c.code));
        EXPECT_TRUE(m.menu->all_players.empty());
    }
}

TEST(RoomEvents, IdsInTheContentMustBeTheSendersOwn)
{
    struct Case
    {
        const char* name;
        Value::ObjectArray content;
        int sender;
        bool accepted;
    };
    // A case is accepted only when the sender, the identity, the owner and the view id all agree.
    // The second one has a view id that suits sender 3 but announces participant 2.
    const Case cases[] = {
        {"a player announcing itself", record(2, 2001), 2, true},
        {"a player announced by somebody else", record(2, 3001), 3, false},
        {"a bot announced by its owner", record(-2001, 2002, 2), 2, true},
        {"a bot claiming another owner", record(-2001, 2002, 3), 2, false},
        {"a bot under a member's number", record(1, 2002, 2), 2, false},
        {"a view identifier of another member", record(2, 3001), 2, false},
        {"view identifier 0 (a record that never had a body)", record(2, 0), 2, false},
        {"a view identifier in use by another participant", record(2, 1001), 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Member m;
        // Member 1's own view 1001 is in use here.
        m.menu->RespawnMyPlayer();
        ASSERT_EQ(m.menu->my_player->view_id, 1001);
        m.menu->on_event(1, Value(c.content), c.sender);
        EXPECT_EQ(m.menu->all_players.size(), c.accepted ? 2u : 1u);
        EXPECT_EQ(m.dropped(1), !c.accepted);
    }
}

TEST(RoomEvents, AMemberBringsNoMoreBotsThanTheLevelAllows)
{
    Member m;
    // A player's record does not use up the bot allowance: the two bots after it are still taken.
    m.menu->on_event(1, Value(record(2, 2001)), 2);
    m.menu->on_event(1, Value(record(-2001, 2002, 2)), 2);
    m.menu->on_event(1, Value(record(-2002, 2003, 2)), 2);
    ASSERT_FALSE(m.dropped(1));
    m.menu->on_event(1, Value(record(-2003, 2004, 2)), 2);
    EXPECT_TRUE(m.dropped(1)) << "a third bot of member 2 where the level allows two";
    EXPECT_TRUE(m.copies(-2003).empty());

    m.warnings.clear();
    // Bot -2002 comes back with view 2005 in place of 2003. Member 2 is already at its limit of
    // two, so the identity has to be recognised before bots are counted.
    m.menu->on_event(1, Value(record(-2002, 2005, 2)), 2);
    EXPECT_FALSE(m.dropped(1)) << "a new body for a bot it has is no extra bot";
    EXPECT_EQ(m.copies(-2002).size(), 1u);
    m.menu->on_event(1, Value(record(-3001, 3002, 3)), 3);
    EXPECT_FALSE(m.dropped(1)) << "the allowance is per member";

    // The limit is read when an announcement arrives, so lowering it in a running room affects the
    // next one.
    m.menu->temp_room->bots_count = 0;
    m.warnings.clear();
    m.menu->on_event(1, Value(record(-3002, 3003, 3)), 3);
    EXPECT_TRUE(m.dropped(1)) << "a level without bots takes none";
}

TEST(RoomEvents, OnlyTheMemberThatRunsACharacterRemovesItOrReportsItsDeath)
{
    Member m;
    m.menu->on_event(1, Value(record(2, 2001)), 2);
    m.menu->on_event(1, Value(record(-2001, 2002, 2)), 2);
    m.menu->RespawnMyPlayer();
    // Member 2's player, its bot -2001 and this member's own player.
    ASSERT_EQ(m.menu->all_players.size(), 3u);

    // Code 2 is a removal. Member 3 runs neither of these participants, so both must survive.
    m.menu->on_event(2, Value(2), 3);
    m.menu->on_event(2, Value(-2001), 3);
    EXPECT_EQ(m.copies(2).size(), 1u) << "member 3 cannot remove member 2's player";
    EXPECT_EQ(m.copies(-2001).size(), 1u) << "nor member 2's bot";
    EXPECT_TRUE(m.dropped(2));

    // Even when member 1 is given as the sender, its own body stays.
    m.menu->on_event(2, Value(1), 1);
    EXPECT_EQ(m.copies(1).size(), 1u) << "a removal never takes this member's own body";

    m.warnings.clear();
    m.menu->on_event(2, Value(-2001), 2);
    EXPECT_TRUE(m.copies(-2001).empty());
    m.menu->on_event(2, Value(77), 2);
    EXPECT_TRUE(m.warnings.empty()) << "a removal of nobody changes nothing and says nothing";

    m.warnings.clear();
    // Member 3 already has faults from the refused removals, so the checks below compare with this
    // starting value.
    std::uint64_t faults = m.menu->peer_faults.total(3);
    // Member 3's faults after its first are counted for the summary line rather than written one by one.
    m.menu->on_event(7, Value(Value::ObjectArray{Value(2), Value(Vec3{0, 0, 0})}), 3);
    EXPECT_EQ(m.menu->peer_faults.total(3), faults + 1) << "member 3 does not run participant 2";
    m.menu->on_event(6, Value(3), 3);
    EXPECT_EQ(m.menu->peer_faults.total(3), faults + 2) << "so its kill claim follows no death";

    m.warnings.clear();
    // Order matters: the death report, code 7, opens the way for one kill claim, code 6. The first
    // claim uses it up and the second finds no death left.
    m.menu->on_event(7, Value(Value::ObjectArray{Value(2), Value(Vec3{0, 0, 0})}), 2);
    m.menu->on_event(6, Value(1), 2);
    EXPECT_TRUE(m.warnings.empty()) << "a death report of the sender's own player is taken";
    m.menu->on_event(6, Value(1), 2);
    EXPECT_TRUE(m.dropped(6)) << "one kill per reported death";
}

TEST(RoomEvents, ASecondRecordOfAParticipantReplacesItsCopy)
{
    Member m;
    m.menu->on_event(1, Value(record(2, 2001)), 2);
    m.menu->on_event(1, Value(record(2, 2001)), 2);
    // Runs a frame so that the replaced body is gone before bodies are counted.
    test::pump(*m.world, 1);
    auto copies = m.copies(2);
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_TRUE(copies[0]->view);
    EXPECT_EQ(copies[0]->view->view_id(), 2001);
    // Both copies used view id 2001. Clearing away the old one must not take the new one's
    // registration with it.
    EXPECT_EQ(m.world->net().find_view(2001), copies[0]->view.get());
    std::vector<game::player_controller*> bodies;
    // Searches the whole world and not just the registry, so an old body left behind in the scene
    // would be found.
    m.world->find_components(bodies);
    EXPECT_EQ(bodies.size(), 1u);
}
