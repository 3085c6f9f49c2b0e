// Two games and a real arena-server on this machine: both enter the same level's room, each sees both
// characters, and a character walked on one game stands at the same place on the other. Neither brings bots,
// which would count as characters and shoot the walker.
#include "support/free_port.h"
#include "e2e/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

using nlohmann::json;

namespace
{

using e2e::arena;
using e2e::arena_server;
using e2e::Running;
using e2e::eventually;

using test::free_udp_port;

// Runs a real server and two headless games against it, then compares positions in the JSON dumps
// the games write. One script holds a key to walk while the other only waits. collect flattens
// each dump's object tree into Character records, which are matched across the dumps by net id,
// with is_mine telling which game controls each. The server must be listening before the games
// start, and both games must have exited with status 0 before their dumps are read.
const json* component(const json& object, const std::string& type)
{
    for (const json& c : object["components"])
        if (c["type"] == type)
            return &c;
    return nullptr;
}

// One character as a single dump shows it. A net_id of 0 serves as the mark for none found, and
// spawn points borrow the type for their position alone.
struct Character
{
    int net_id = 0;
    bool is_mine = false;
    double x = 0, y = 0, z = 0;
};

// Walks the whole tree and appends to the lists without clearing them. Pass null for spawn_points
// when they are not wanted.
void collect(const json& objects, std::vector<Character>& out, std::vector<Character>* spawn_points)
{
    for (const json& o : objects)
    {
        // Takes any player_controller without asking whose it is; the count of two expected below
        // relies on both games running with --no-bots.
        if (const json* pc = component(o, "player_controller"))
            out.push_back({(*pc)["net_id"].get<int>(), (*pc)["is_mine"].get<bool>(), o["position"]["x"],
                           o["position"]["y"], o["position"]["z"]});
        if (spawn_points && o["tag"] == "SP")
            spawn_points->push_back({0, false, o["position"]["x"], o["position"]["y"], o["position"]["z"]});
        collect(o["children"], out, spawn_points);
    }
}

// Straight-line distance over all three axes, so a difference in height counts too: offsets of
// 0.3, 0 and 0.4 give 0.5.
double distance(const Character& a, const Character& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

/// From the menu through PLAY and the first row (the first level) into its room.
std::string enter_first_level()
{
    return "wait_scene lobby 30\n"
           "wait 1.2\n"
           "click main_menu/lobby/play\n"
           "wait_object main_menu/rooms_list/list/b/room_info/connect 30\n"
           "click main_menu/rooms_list/list/b/room_info/connect\n"
           "wait_scene warehouse 30\n";
}

} // namespace

TEST(Rooms, TwoGamesOnARealServiceMeetInALevelAndSeeEachOtherMove)
{
    test::TempFolder dir;
    std::uint16_t port = free_udp_port();
    Running server(arena_server(), {"--port", std::to_string(port)}, dir.path() + "/server.log");
    // The games are started only once the server's log says it is listening, so their first
    // connection attempt does not race its start.
    ASSERT_TRUE(eventually([&] { return server.output().find("listening on") != std::string::npos; }, 30))
        << server.output();

    std::string a_dump = dir.path() + "/a.json";
    std::string b_dump = dir.path() + "/b.json";
    // Both scripts start counting when each game sees both characters, which happens within a stream's delay on
    // both: the walker walks for a second two seconds later, and each game dumps well after the walk while the
    // other is still in the room.
    std::string walker = dir.write("walker.txt", enter_first_level() +
                                                     "wait_count player_controller 2 90\n"
                                                     "wait 2\n"
                                                     "key_hold w\n"
                                                     "wait 1\n"
                                                     "key_release w\n"
                                                     "wait 4\n"
                                                     "dump " + a_dump + "\n"
                                                     "wait 8\n"
                                                     "quit\n");
    // The 7 s match the walker's 2 + 1 + 4 s, so both dumps fall about 4 s after the key is
    // released. Each game then stays 8 s more: if this one saw both characters a second late, it
    // would dump at 8 s on the walker's clock, well before the walker quits at 15 s.
    std::string watcher = dir.write("watcher.txt", enter_first_level() +
                                                       "wait_count player_controller 2 90\n"
                                                       "wait 7\n"
                                                       "dump " + b_dump + "\n"
                                                       "wait 8\n"
                                                       "quit\n");
    std::string server_option = "127.0.0.1:" + std::to_string(port);
    // Each game gets its own seed, data folder and log, so the two share nothing on disk but the
    // test's folder.
    auto game = [&](const std::string& script, const std::string& name, const char* seed) {
        return std::make_unique<Running>(arena(),
                                         std::vector<std::string>{"--headless", "--script", script, "--server",
                                                                  server_option, "--seed", seed, "--no-bots",
                                                                  "--data-dir", dir.path() + "/" + name},
                                         dir.path() + "/" + name + ".log");
    };
    auto a = game(walker, "walker", "3");
    auto b = game(watcher, "watcher", "4");
    // Both games are waited for before either status is checked. Each wait returns as soon as its
    // game ends, or -1 after 120 s.
    int a_status = a->wait(120);
    int b_status = b->wait(120);
    ASSERT_EQ(a_status, 0) << a->output();
    ASSERT_EQ(b_status, 0) << b->output();

    json da = json::parse(e2e::read_file(a_dump), nullptr, false);
    json db = json::parse(e2e::read_file(b_dump), nullptr, false);
    ASSERT_FALSE(da.is_discarded()) << a->output();
    ASSERT_FALSE(db.is_discarded()) << b->output();
    EXPECT_EQ(da["scene"], "warehouse");
    EXPECT_EQ(db["scene"], "warehouse");
    std::vector<Character> on_a, on_b, spawn_points;
    // One dump's spawn points are enough, since only the walker's position is measured against
    // them.
    collect(da["objects"], on_a, &spawn_points);
    collect(db["objects"], on_b, nullptr);
    ASSERT_EQ(on_a.size(), 2u) << "the walker's dump shows both characters";
    ASSERT_EQ(on_b.size(), 2u) << "the watcher's dump shows both characters";

    // Returns a copy, or a default Character when nothing matches; its net_id of 0 is what the
    // ASSERT_NE checks below catch.
    auto find = [](const std::vector<Character>& all, auto pred) {
        auto it = std::find_if(all.begin(), all.end(), pred);
        return it == all.end() ? Character{} : *it;
    };
    Character walker_own = find(on_a, [](const Character& c) { return c.is_mine; });
    Character watcher_own = find(on_b, [](const Character& c) { return c.is_mine; });
    ASSERT_NE(walker_own.net_id, 0);
    ASSERT_NE(watcher_own.net_id, 0);
    EXPECT_NE(walker_own.net_id, watcher_own.net_id);
    // The same character as the other game shows it. Its net id is the link between the dumps,
    // because is_mine differs from one game to the other.
    Character walker_there = find(on_b, [&](const Character& c) { return c.net_id == walker_own.net_id; });
    Character watcher_here = find(on_a, [&](const Character& c) { return c.net_id == watcher_own.net_id; });
    EXPECT_FALSE(walker_there.is_mine);
    EXPECT_FALSE(watcher_here.is_mine);

    ASSERT_FALSE(spawn_points.empty());
    // Starts far above any distance expected in a level, then shrinks to that of the nearest spawn
    // point. The dump is not asked which point the walker started from, so it has to be more than
    // 0.5 away from every one of them.
    double from_spawn = 1e9;
    for (const Character& p : spawn_points)
        from_spawn = std::min(from_spawn, distance(walker_own, p));
    EXPECT_GT(from_spawn, 0.5) << "the walker left its spawn point";
    // The positions come from two processes that dump at slightly different moments, hence a
    // tolerance instead of equality. The walker has stood still for some seconds by then, so an
    // offset of 0.05 passes while one of 0.2 means the walk did not fully arrive.
    EXPECT_LT(distance(walker_there, walker_own), 0.1) << "and stands at the same place on the other game";
    EXPECT_LT(distance(watcher_here, watcher_own), 0.1) << "the watcher, too, is where it stands";
    // Ties the meeting to this server: its own log has to name the room that both scripts entered.
    EXPECT_NE(server.output().find("room 'warehouse' created"), std::string::npos) << server.output();
}
