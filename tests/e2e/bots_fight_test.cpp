// Two games on a real arena-server fill the warehouse with their bots and let them fight until somebody is killed:
// both dumps show the same participants with the same owners in nearly the same places, the same kill list and
// the same pickup points, and somebody was killed.
#include "e2e/process.h"
#include "support/free_port.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

using nlohmann::json;

namespace
{

struct Participant
{
    int net_id = 0;
    int bot_owner_id = -1000;
    bool is_mine = false;
    bool is_bot = false;
    bool is_dead = false;
    double x = 0, y = 0, z = 0;
    bool has_brain = false;
};

const json* component(const json& object, const std::string& type)
{
    for (const json& c : object["components"])
        if (c["type"] == type)
            return &c;
    return nullptr;
}

void collect(const json& objects, std::multimap<int, Participant>& out)
{
    for (const json& o : objects)
    {
        if (const json* pc = component(o, "player_controller"))
        {
            Participant p;
            p.net_id = (*pc)["net_id"];
            p.bot_owner_id = (*pc)["bot_owner_id"];
            p.is_mine = (*pc)["is_mine"];
            p.is_bot = (*pc)["is_bot"];
            p.is_dead = (*pc)["is_dead"];
            p.x = o["position"]["x"];
            p.y = o["position"]["y"];
            p.z = o["position"]["z"];
            p.has_brain = component(o, "bot") != nullptr;
            out.emplace(p.net_id, p);
        }
        collect(o["children"], out);
    }
}

void find_all(const json& objects, const std::string& type, std::vector<json>& out)
{
    for (const json& o : objects)
    {
        if (const json* c = component(o, type))
            out.push_back(*c);
        find_all(o["children"], type, out);
    }
}

/// Kills by participant, from the controller's kill list. Rows with equal kills stand in the order they were added
/// on each game, which differs between games, so the rows are compared by participant.
std::map<int, int> kills_of(const json& dump)
{
    std::vector<json> menus;
    find_all(dump["objects"], "main_menu", menus);
    std::map<int, int> out;
    if (!menus.empty())
        for (const json& row : menus.front()["kill_list"])
            out[row["net_id"].get<int>()] = row["kills"].get<int>();
    return out;
}

int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(BotsFight, TwoGamesAndTheirBotsFightAMinuteAndAgreeOnKillsPointsOwnersAndPlaces)
{
    test::TempFolder dir;
    constexpr int max_dumps = 7;
    auto dump_path = [&](const std::string& name, int k) {
        return dir.path() + "/" + name + std::to_string(k) + ".json";
    };
    std::uint16_t port = test::free_udp_port();
    e2e::Running server(e2e::arena_server(), {"--port", std::to_string(port)},
                        dir.path() + "/server.log");
    ASSERT_TRUE(e2e::eventually([&] { return server.output().find("listening on") != std::string::npos; }, 30))
        << server.output();

    // Each game counts from the moment it sees both players and all six bots (three each), which happens within a
    // message's delay on both. Before each dump the game clock stops: nobody moves, fires or respawns any more, and
    // a few seconds of frames let every event still on its way arrive, so both dumps show the same moment of the
    // fight. The first dump comes after a minute, the others every half minute after it. Kills come seldom and
    // unevenly (a bot hunts only what comes within its scan, ten hits make a kill, and a bot whose weapon has run
    // dry fires no more until it respawns), so the games fight on for up to four minutes, and the test ends them at
    // the first dump with a kill.
    auto script = [&](const std::string& name) {
        std::string s = "wait_scene lobby 30\n"
                        "wait 1.2\n"
                        "click main_menu/lobby/play\n"
                        "wait_object main_menu/rooms_list/list/b/room_info/connect 30\n"
                        "click main_menu/rooms_list/list/b/room_info/connect\n"
                        "wait_scene warehouse 30\n"
                        "wait_count player_controller 8 90\n";
        // The clock stays stopped as long after the dump as before it, so that neither game fights on while the
        // other one is still to dump.
        for (int k = 0; k < max_dumps; ++k)
            s += std::string(k == 0 ? "wait 60\n" : "time_scale 1\nwait 30\n") + "time_scale 0\nframes 300\ndump " +
                 dump_path(name, k) + "\nframes 300\n";
        return dir.write(name + ".txt", s + "quit\n");
    };
    std::string server_option = "127.0.0.1:" + std::to_string(port);
    auto game = [&](const std::string& name, const char* seed) {
        return std::make_unique<e2e::Running>(
            e2e::arena(),
            std::vector<std::string>{"--headless", "--script", script(name), "--server", server_option, "--seed", seed,
                                     "--data-dir", dir.path() + "/" + name},
            dir.path() + "/" + name + ".log");
    };
    auto a = game("a", "11");
    // The second game a little later, as players come: it is greeted with the first one's bots.
    ASSERT_TRUE(e2e::eventually([&] { return a->output().find("joined room \"warehouse\"") != std::string::npos; }, 60))
        << a->output();
    auto b = game("b", "12");

    // Dump after dump until one shows a kill. A dump is written whole (under another name, then renamed), so a file
    // that is there can be read. Each half minute of game time takes some 40 s on an idle machine; a loaded one may
    // run its frames slower than the clock.
    json da, db;
    int so_far = 0;
    for (int k = 0; k < max_dumps && so_far == 0; ++k)
    {
        SCOPED_TRACE("dump " + std::to_string(k));
        auto there = [&](const std::string& name) { return std::filesystem::exists(dump_path(name, k)); };
        // A game that ended without its dump will not write it any more.
        auto gave_up = [&](e2e::Running& g, const std::string& name) { return !g.running() && !there(name); };
        ASSERT_TRUE(e2e::eventually(
            [&] { return (there("a") && there("b")) || gave_up(*a, "a") || gave_up(*b, "b"); }, 300))
            << a->output() << b->output();
        ASSERT_TRUE(there("a")) << a->output();
        ASSERT_TRUE(there("b")) << b->output();
        da = json::parse(e2e::read_file(dump_path("a", k)), nullptr, false);
        db = json::parse(e2e::read_file(dump_path("b", k)), nullptr, false);
        ASSERT_FALSE(da.is_discarded()) << a->output();
        ASSERT_FALSE(db.is_discarded()) << b->output();
        so_far = 0;
        for (const auto& [id, kills] : kills_of(da))
            so_far += kills;
        // What a slow run needs to be judged by: how far each game's clock and frames got, and the kills so far.
        std::printf("dump %d: %d kills; a at %.1f s and frame %d, b at %.1f s and frame %d\n", k, so_far,
                    da["time"].get<double>(), da["frame"].get<int>(), db["time"].get<double>(),
                    db["frame"].get<int>());
    }
    // Either game stops on its own after the last dump; a kill before that ends the fight as a player quits.
    a->kill(SIGTERM);
    b->kill(SIGTERM);
    int a_status = a->wait(120);
    int b_status = b->wait(120);
    ASSERT_EQ(a_status, 0) << a->output();
    ASSERT_EQ(b_status, 0) << b->output();

    std::multimap<int, Participant> on_a, on_b;
    collect(da["objects"], on_a);
    collect(db["objects"], on_b);

    // Each game runs its own player and three bots with brains; the other's are copies without.
    for (const auto* dump : {&on_a, &on_b})
    {
        int mine = 0, bots = 0, copies = 0;
        for (const auto& [id, p] : *dump)
        {
            mine += p.is_mine ? 1 : 0;
            bots += p.is_bot ? 1 : 0;
            copies += !p.is_mine && !p.is_bot ? 1 : 0;
            EXPECT_EQ(p.has_brain, p.is_bot) << "participant " << id;
        }
        EXPECT_EQ(mine, 1);
        EXPECT_EQ(bots, 3);
        EXPECT_EQ(copies, 4);
    }

    // The same participants on both, each run by the same member, standing in nearly the same place: the copy
    // stands where the owner's last stream write put it, at most a tenth of a second of walking behind.
    ASSERT_EQ(on_a.size(), on_b.size());
    for (const auto& [id, here] : on_a)
    {
        SCOPED_TRACE("participant " + std::to_string(id));
        ASSERT_EQ(on_a.count(id), 1u);
        ASSERT_EQ(on_b.count(id), 1u);
        const Participant& there = on_b.find(id)->second;
        EXPECT_EQ(here.bot_owner_id, there.bot_owner_id);
        EXPECT_NE(here.is_mine || here.is_bot, there.is_mine || there.is_bot) << "run by exactly one of the two";
        if (!here.is_dead && !there.is_dead)
        {
            double d = std::hypot(here.x - there.x, here.z - there.z);
            EXPECT_LT(d, 2.5) << "apart by " << d;
        }
    }

    // The kill list: the same kills for the same participants on both, every participant with a row, and at least
    // one kill in the fight. Every owner also writes the deaths of its own characters to its log.
    std::map<int, int> kills_a = kills_of(da), kills_b = kills_of(db);
    EXPECT_EQ(kills_a, kills_b);
    EXPECT_EQ(kills_a.size(), on_a.size()) << "a row for each participant";
    int kills = 0;
    for (const auto& [id, k] : kills_a)
        kills += k;
    EXPECT_GE(kills, 1);
    int deaths = count_of(a->output(), " died at ") + count_of(b->output(), " died at ");
    EXPECT_GE(deaths, kills) << "a kill is somebody's death";

    // Every pickup point: the same numbers, and an item out on one game is out on the other. Only the room master
    // counts an empty point down, so the state of an empty point differs by role; a point with its item out is
    // waiting for a pickup on both.
    std::vector<json> points_a, points_b;
    find_all(da["objects"], "level_object", points_a);
    find_all(db["objects"], "level_object", points_b);
    ASSERT_FALSE(points_a.empty());
    ASSERT_EQ(points_a.size(), points_b.size());
    std::map<int, json> by_number;
    for (const json& p : points_b)
        by_number[p["number"].get<int>()] = p;
    for (const json& p : points_a)
    {
        SCOPED_TRACE("point " + p["number"].dump());
        ASSERT_EQ(by_number.count(p["number"].get<int>()), 1u);
        const json& q = by_number[p["number"].get<int>()];
        EXPECT_EQ(p["awalable"], q["awalable"]);
        if (p["awalable"].get<bool>() && q["awalable"].get<bool>())
        {
            EXPECT_EQ(p["state"], q["state"]);
        }
    }
}
