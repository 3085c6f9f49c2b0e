// The lobby connection: the room list merged into the designer's levels, its rows, opening the list, and what
// each kind of disconnection shows.
#include "core/main_menu.h"
#include "core/room_info.h"
#include "support/game_test_world.h"

#include "platform/net_client.h"
#include "platform/host/service_link.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "service/loopback.h"
#include "service/protocol.h"

#include <gtest/gtest.h>

using namespace platform;
using game::LevelRoom;
using game::main_menu;

namespace
{

/// One game world in the menu, on an in-memory room service.
struct Lobby
{
    // Declaration order matters: the network is given this log and the world is linked to the
    // network, so members are built in that order and destroyed in reverse, the world first.
    Log service_log;
    service::LoopbackNetwork network{service::ServiceDef{}, service_log};
    std::unique_ptr<World> world = test::make_world();
    main_menu* menu = nullptr;

    Lobby()
    {
        service_log.set_level(LogLevel::warning);
        // The link goes in before the first scene loads, so the game never runs here without its
        // in-memory service.
        world->net().set_link(make_loopback_link(network, world->log()));
        EXPECT_TRUE(world->load_scene_now("init").ok());
        menu = world->find_component<main_menu>();
        // Waits out the splash fades as well as the scene change, so each test starts in a settled
        // lobby and any later task is one that the test caused.
        EXPECT_TRUE(until([&] { return world->scene_name() == "lobby" && menu->task_count() == 0; }));
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The world steps before the network, so what the game sends in a frame is handled by
            // the service in that same round. Both clocks advance by the same 1/60 s.
            test::pump(*world, 1, 1.0f / 60);
            network.advance(1.0 / 60);
            network.pump();
        }
    }
    template <typename F> bool until(F&& done, int n = 600)
    {
        // The condition is tested before each frame, so one that already holds costs no frames.
        // The default limit of 600 frames is ten simulated seconds. After the loop done() is
        // called once more for the result, so a condition that consumes something must remember
        // its success itself.
        for (int i = 0; i < n && !done(); ++i)
            frames(1);
        return done();
    }
    struct Row
    {
        std::string name;
        std::string count;
        bool join;
    };
    /// The rows now under the list, first to last.
    std::vector<Row> rows()
    {
        std::vector<Row> out;
        SceneObject* list = menu->rooms_scrool.get();
        for (std::size_t i = 0; i < list->child_count(); ++i)
        {
            SceneObject* r = list->child(i);
            // Reads what the player would see, the label texts and whether the join control is
            // switched on, not the records behind them. The tests run a frame between an update
            // and this read.
            out.push_back({r->find_child("level_name")->get_component<UiLabel>()->text,
                           r->find_child("players_count")->get_component<UiLabel>()->text,
                           r->find_child("connect")->active_self()});
        }
        return out;
    }
};

/// A bare client of the service that creates rooms and reads room lists.
struct Other
{
    std::unique_ptr<service::LoopbackEndpoint> endpoint;
    explicit Other(service::LoopbackNetwork& n) : endpoint(n.connect("other"))
    {
        // The greeting goes out first, ahead of any request a test sends. Nothing in this type
        // advances the network: messages move only while Lobby::frames runs.
        send(service::Hello{.game_version = "1"});
    }
    void send(const service::ClientMessage& m) { endpoint->send(service::control_channel, service::encode(m)); }
    /// The last room list among what arrived, if any.
    std::optional<service::RoomList> last_list()
    {
        // Each later list overwrites the earlier one, and messages that do not decode or are of
        // another kind are dropped. Polling takes the messages, so a second call sees only what
        // came since.
        std::optional<service::RoomList> last;
        for (const auto& m : endpoint->poll())
            if (auto d = service::decode_service_message(m.bytes); d.ok())
                if (auto* l = std::get_if<service::RoomList>(&d.value()))
                    last = *l;
        return last;
    }
};

} // namespace

TEST(Lobby, RoomListUpdatesMergeIntoTheDesignersLevelsInTheirOrder)
{
    Lobby g;
    ASSERT_EQ(g.menu->rooms.size(), 3u);
    struct Case
    {
        const char* name;
        std::vector<RoomInfo> update;
        int rooftops_capacity; // set before the update, as the designer would
        std::vector<Lobby::Row> want;
    };
    // The shown count is the listed players plus the level's bots: 3 for warehouse, 2 each for
    // courtyard and rooftops. Whether a level can be joined depends on the listed players alone,
    // so warehouse with 1 of 4 listed shows "4/4" and stays open, while rooftops with 6 of 6 shows
    // "8/6" and is closed. A capacity of 0 closes an unlisted level but sets no limit on a listed
    // one, which then shows the designer's capacity.
    const Case cases[] = {
        {"two listed, one not: the unlisted level shows its bots only",
         {{"warehouse", 2, 8}, {"courtyard", 5, 8}},
         6,
         {{"warehouse", "5/8", true}, {"courtyard", "7/8", true}, {"rooftops", "2/6", true}}},
        {"an empty update empties every count",
         {},
         6,
         {{"warehouse", "3/8", true}, {"courtyard", "2/8", true}, {"rooftops", "2/6", true}}},
        {"a full level has no join control, whatever its bots",
         {{"rooftops", 6, 6}},
         6,
         {{"warehouse", "3/8", true}, {"courtyard", "2/8", true}, {"rooftops", "8/6", false}}},
        {"while its room is listed, the service's capacity shows",
         {{"warehouse", 1, 4}},
         6,
         {{"warehouse", "4/4", true}, {"courtyard", "2/8", true}, {"rooftops", "2/6", true}}},
        {"rooms that are no level of ours are left out; an unlisted level is the designer's again",
         {{"arena51", 3, 8}, {"courtyard", 1, 8}},
         6,
         {{"warehouse", "3/8", true}, {"courtyard", "3/8", true}, {"rooftops", "2/6", true}}},
        {"an unlisted level of capacity 0 has no join control",
         {},
         0,
         {{"warehouse", "3/8", true}, {"courtyard", "2/8", true}, {"rooftops", "2/0", false}}},
        {"a listed capacity of 0 sets no limit",
         {{"courtyard", 9, 0}},
         6,
         {{"warehouse", "3/8", true}, {"courtyard", "11/8", true}, {"rooftops", "2/6", true}}},
        {"a stale count above the capacity is as full as an equal one",
         {{"courtyard", 9, 8}},
         6,
         {{"warehouse", "3/8", true}, {"courtyard", "11/8", false}, {"rooftops", "2/6", true}}},
        {"the largest count a service can list, plus the bots",
         {{"courtyard", 2147483647, 8}},
         6,
         {{"warehouse", "3/8", true}, {"courtyard", "2147483649/8", false}, {"rooftops", "2/6", true}}},
    };
    // All cases run on one lobby in turn, so each also proves that the previous update left
    // nothing behind: warehouse goes from a listed capacity of 4 back to 8 in the next case.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g.menu->rooms[2]->max_players = c.rooftops_capacity;
        g.menu->on_room_list(c.update);
        g.frames(1);
        auto rows = g.rows();
        // Fatal, because the loop below indexes the expected rows by the actual count.
        ASSERT_EQ(rows.size(), c.want.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            EXPECT_EQ(rows[i].name, c.want[i].name) << "row " << i;
            // The largest case adds 2 bots to 2147483647, so the sum has to be formed in a type
            // wider than 32-bit int to read 2147483649.
            EXPECT_EQ(rows[i].count, c.want[i].count) << "row " << i;
            EXPECT_EQ(rows[i].join, c.want[i].join) << "row " << i;
        }
        // Any update takes the wait image away, even one that lists no room.
        EXPECT_FALSE(g.menu->wait_rooms_image->active_self());
    }
}

TEST(Lobby, RowsShareTheControllersRecordsAndTheirJoinControlLoadsTheLevel)
{
    Lobby g;
    // An empty update is enough to build the rows, so no connection is needed here.
    g.menu->on_room_list({});
    g.frames(1);
    SceneObject* first = g.menu->rooms_scrool->child(0);
    auto* row = first->get_component<game::room_info>();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->lr, g.menu->rooms[0]) << "the same record, not a copy";
    // Calls the row's handler directly. It must hide the list and leave this very record in
    // temp_room, which the controller compares with the scene that loads next.
    row->Click();
    EXPECT_FALSE(g.menu->rooms_window->active_self());
    EXPECT_EQ(g.menu->temp_room, g.menu->rooms[0]);
}

TEST(Lobby, PlayConnectsWithTheWaitImageAndOpensAtOnceOnceConnected)
{
    Lobby g;
    g.menu->ConnectToService();
    // These checks run before any frame has passed: the list window and its wait image must appear
    // at once, not when the service answers.
    EXPECT_TRUE(g.menu->wait_rooms_image->active_self());
    EXPECT_TRUE(g.menu->rooms_window->active_self());
    EXPECT_FALSE(g.menu->lobby_window->active_self());
    // The first list (empty: no room is open yet) brings the rows and takes the wait image away.
    ASSERT_TRUE(g.until([&] { return g.menu->rooms_scrool->child_count() == 3; }));
    EXPECT_FALSE(g.menu->wait_rooms_image->active_self());
    EXPECT_TRUE(g.world->net().in_lobby());

    g.menu->DisconnectCloseLevels();
    EXPECT_TRUE(g.menu->lobby_window->active_self());
    EXPECT_TRUE(g.world->net().is_connected()) << "going back to the menu keeps the connection";
    // On a live connection the list opens with the rows it already has, so there is nothing to
    // wait for.
    g.menu->ConnectToService();
    EXPECT_FALSE(g.menu->wait_rooms_image->active_self()) << "the rows of the last update are still there";
    EXPECT_EQ(g.menu->rooms_scrool->child_count(), 3u);
}

TEST(Lobby, ARoomAnotherClientCreatedAndLeftLeavesTheLevelAsTheDesignerMadeIt)
{
    struct Case
    {
        std::uint8_t capacity;
        Lobby::Row listed;
    };
    // Courtyard: capacity 8 and 2 bots. Another client of our version creates its room with any capacity.
    const Case cases[] = {
        {0, {"courtyard", "3/8", true}},
        {1, {"courtyard", "3/1", false}},
        {5, {"courtyard", "3/5", true}},
    };
    for (const Case& c : cases)
    {
        // Converted to int because a std::uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.capacity));
        // Each case gets a fresh lobby, since the last steps of the loop leave it for a level.
        Lobby g;
        Other other(g.network);
        other.send(service::JoinOrCreateRoom{"courtyard", c.capacity});
        g.menu->ConnectToService();
        // The player count in the record shows that the list naming the other client's room has
        // arrived; the frame after it comes before the rows are read.
        ASSERT_TRUE(g.until([&] { return g.menu->rooms[1]->players_count == 1; }));
        g.frames(1);
        auto row = g.rows()[1];
        EXPECT_EQ(row.count, c.listed.count);
        EXPECT_EQ(row.join, c.listed.join);

        other.send(service::LeaveRoom{});
        // After leaving, the other client enters the lobby so that it receives the room lists read
        // further down.
        other.send(service::JoinLobby{});
        ASSERT_TRUE(g.until([&] { return g.menu->rooms[1]->players_count == 0; }));
        g.frames(1);
        row = g.rows()[1];
        EXPECT_EQ(row.count, "2/8") << "the room is gone, and with it its capacity";
        EXPECT_TRUE(row.join);
        EXPECT_EQ(g.menu->rooms[1]->max_players, 8);

        // With the other client's room gone, joining creates the room anew, and the capacity sent
        // is the one the record holds now. A leftover 1 or 5 would show up in the list below.
        g.menu->LoadLevelFromRoom(g.menu->rooms[1]);
        ASSERT_TRUE(g.until([&] { return g.world->net().in_room(); }));
        std::optional<service::RoomList> list;
        // The list is kept outside the condition because until() calls it again after success,
        // when the messages have already been taken. Empty lists are skipped, as they can date
        // from before the room was created.
        ASSERT_TRUE(g.until([&] {
            if (auto l = other.last_list(); l && !l->rooms.empty())
                list = l;
            return list.has_value();
        }));
        EXPECT_EQ(list->rooms[0].name, "courtyard");
        EXPECT_EQ(list->rooms[0].capacity, 8) << "created with the designer's capacity";
        EXPECT_EQ(g.menu->state, "wait_respawn");
    }
}

TEST(Lobby, AListedCapacityNeverOutlivesTheConnection)
{
    Lobby g;
    Other other(g.network);
    other.send(service::JoinOrCreateRoom{"warehouse", 2});
    g.menu->ConnectToService();
    // The listing has overwritten the designer's 8 with 2 in the shared record, so there is
    // something to restore.
    ASSERT_TRUE(g.until([&] { return g.menu->rooms[0]->max_players == 2; }));
    // Calls the error path directly. It must put back the capacity and clear the player count
    // without the help of another room list.
    g.menu->ConnectErrror(false);
    EXPECT_EQ(g.menu->rooms[0]->max_players, 8);
    EXPECT_EQ(g.menu->rooms[0]->players_count, 0);
}

TEST(Lobby, OnlyADisconnectThePlayerAskedForSkipsTheErrorWindow)
{
    struct Case
    {
        const char* name;
        DisconnectCause cause;
        bool error_window;
        const char* text; // what the window says
    };
    const Case cases[] = {
        {"the exit dialog", DisconnectCause::client_asked, false, nullptr},
        {"no service", DisconnectCause::connect_failed, true, "Service not reachable"},
        {"silence", DisconnectCause::timeout, true, "Connection lost"},
        {"closed by the service", DisconnectCause::closed_by_service, true, "Connection lost"},
        {"another protocol", DisconnectCause::wrong_version, true, "Wrong version: please update the game"},
        {"a full service", DisconnectCause::service_full, true, "Server full"},
        {"a crowded address", DisconnectCause::address_full, true, "Too many connections from your address"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Lobby g;
        // Puts the controller in the middle of a game, with a wait running, the game window open
        // and rows listed, so that each reset checked below has something to undo.
        g.menu->state = "wait_respawn";
        g.menu->timer = 1.5f;
        g.menu->game_main_window->set_active(true);
        g.menu->on_room_list({});
        g.menu->on_disconnected(c.cause, "");
        EXPECT_EQ(g.menu->state, "null");
        EXPECT_EQ(g.menu->timer, 0.0f);
        EXPECT_FALSE(g.menu->game_main_window->active_self());
        EXPECT_EQ(g.menu->connect_error->active_self(), c.error_window);
        // Only the case without a window has no text to compare.
        if (c.text)
        {
            EXPECT_EQ(g.menu->connect_error->find_child("panel/text")->get_component<UiLabel>()->text, c.text);
        }
        g.frames(1);
        EXPECT_EQ(g.menu->rooms_scrool->child_count(), 0u);
        if (c.error_window)
        {
            // With the error window up, the way back to the menu waits for its button; a
            // disconnect that the player asked for starts the fade straight away.
            EXPECT_EQ(g.menu->task_count(), 0u) << "nothing loads until the window is confirmed";
            g.menu->ConnectErrorOk();
            EXPECT_FALSE(g.menu->connect_error->active_self());
        }
        // Both ways must end with a single task. Two would mean that the disconnect and the button
        // had each started a fade.
        EXPECT_EQ(g.menu->task_count(), 1u) << "one fade, then the menu";
    }
}

TEST(Lobby, AFullRoomSaysSoInTheErrorWindow)
{
    Lobby g;
    Other other(g.network);
    // The other client takes the only place in its room, and the count of 1 awaited below shows
    // that the lobby knows of it.
    other.send(service::JoinOrCreateRoom{"courtyard", 1});
    g.menu->ConnectToService();
    ASSERT_TRUE(g.until([&] { return g.menu->rooms[1]->players_count == 1; }));
    // Calls the loader directly, since the row of a full room offers no join control. The refusal
    // then has to come back from the service and open the window.
    g.menu->LoadLevelFromRoom(g.menu->rooms[1]);
    ASSERT_TRUE(g.until([&] { return g.menu->connect_error->active_self(); }));
    EXPECT_EQ(g.menu->connect_error->find_child("panel/text")->get_component<UiLabel>()->text, "Room full");
}

TEST(Lobby, TheExitDialogLeavesThePracticeLevelsOfflineModeSoPlayReachesTheService)
{
    Lobby g;
    g.menu->GoToTutorial();
    // Waits for the room as well as the scene, so the exit below leaves a joined offline room.
    ASSERT_TRUE(g.until([&] { return g.world->scene_name() == "tutorial" && g.world->net().in_room(); }));
    EXPECT_TRUE(g.world->net().offline_mode());
    g.menu->ExitFromGameYes();
    ASSERT_TRUE(g.until([&] { return g.world->scene_name() == "lobby" && g.menu->task_count() == 0; }));
    EXPECT_FALSE(g.menu->connect_error->active_self());
    EXPECT_FALSE(g.world->net().offline_mode());
    g.menu->ConnectToService();
    // Reaching the lobby needs the linked service to answer, which would not happen if offline
    // mode were still on.
    ASSERT_TRUE(g.until([&] { return g.world->net().in_lobby(); }));
}
