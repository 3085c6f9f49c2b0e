// Two games play a level through a proxy that loses 10 % of the datagrams each way and delays each by
// 100 ± 30 ms (with 2 % duplicated and 2 % overtaken): they walk, meet and shoot at each other, and afterwards
// both agree on where every character stands, its health and whether it is dead. Both run without bots, whose
// fight would go on between the two dumps.
#include "e2e/process.h"
#include "support/temp_folder.h"
#include "support/free_port.h"
#include "support/udp_proxy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <map>
#include <thread>

using nlohmann::json;

namespace
{

using e2e::arena;
using e2e::arena_server;
using e2e::Running;
using e2e::eventually;

struct Character
{
    double x = 0, y = 0, z = 0;
    int health = 0;
    bool is_dead = false;
};

void collect(const json& objects, std::map<int, Character>& out)
{
    for (const json& o : objects)
    {
        for (const json& c : o["components"])
            if (c["type"] == "player_controller")
                out[c["net_id"].get<int>()] = {o["position"]["x"], o["position"]["y"], o["position"]["z"],
                                               c["health"].get<int>(), c["is_dead"].get<bool>()};
        collect(o["children"], out);
    }
}

/// 60 s in the level: 10 s of walking about, 8 s along two walls to the corner where the other game's character
/// goes too, 32 s of shooting while the aim sweeps round twice in small steps (so each one passes over the
/// other), then 10 s still, then the dump.
std::string play(const std::string& dump, const std::string& walk)
{
    std::string s = "wait_scene lobby 60\n"
                    "wait 1.2\n"
                    "click main_menu/lobby/play\n"
                    "wait_object main_menu/rooms_list/list/b/room_info/connect 60\n"
                    "click main_menu/rooms_list/list/b/room_info/connect\n"
                    "wait_scene warehouse 60\n"
                    "wait_count player_controller 2 120\n";
    for (char key : walk)
        s += std::string("key_hold ") + key + "\nwait 2.5\nkey_release " + key + "\n";
    s += "key_hold w\nwait 4\nkey_release w\nkey_hold a\nwait 4\nkey_release a\nmouse_down\n";
    for (int step = 0; step < 64; ++step)
    {
        double angle = step * 2 * 3.14159265 / 32;
        s += "mouse_move " + std::to_string(int(640 + 300 * std::cos(angle))) + " " +
             std::to_string(int(360 + 300 * std::sin(angle))) + "\nwait 0.5\n";
    }
    s += "mouse_up\nwait 10\ndump " + dump + "\nwait 12\nquit\n";
    return s;
}

} // namespace

TEST(BadNetwork, TwoGamesThroughLossAndDelayAgreeOnEveryCharacter)
{
    test::TempFolder dir;
    std::uint16_t port = test::free_udp_port();
    Running server(arena_server(), {"--port", std::to_string(port)}, dir.path() + "/server.log");
    ASSERT_TRUE(eventually([&] { return server.output().find("listening on") != std::string::npos; }, 30))
        << server.output();

    test::LinkFaults faults{.loss = 0.10, .delay = 0.100, .jitter = 0.030, .duplicate = 0.02, .reorder = 0.02};
    test::UdpProxy proxy({.upstream_port = port, .to_service = faults, .to_client = faults, .seed = 12});

    std::string a_dump = dir.path() + "/a.json";
    std::string b_dump = dir.path() + "/b.json";
    std::string a_script = dir.write("a.txt", play(a_dump, "wdsa"));
    std::string b_script = dir.write("b.txt", play(b_dump, "sawd"));
    std::string via_proxy = "127.0.0.1:" + std::to_string(proxy.port());
    auto game = [&](const std::string& script, const std::string& name, const char* seed) {
        return std::make_unique<Running>(arena(),
                                         std::vector<std::string>{"--headless", "--script", script, "--server",
                                                                  via_proxy, "--seed", seed, "--no-bots",
                                                                  "--data-dir", dir.path() + "/" + name},
                                         dir.path() + "/" + name + ".log");
    };
    auto a = game(a_script, "a", "21");
    auto b = game(b_script, "b", "22");
    ASSERT_EQ(a->wait(300), 0) << a->output();
    ASSERT_EQ(b->wait(300), 0) << b->output();

    json da = json::parse(e2e::read_file(a_dump), nullptr, false);
    json db = json::parse(e2e::read_file(b_dump), nullptr, false);
    ASSERT_FALSE(da.is_discarded()) << a->output();
    ASSERT_FALSE(db.is_discarded()) << b->output();
    std::map<int, Character> on_a, on_b;
    collect(da["objects"], on_a);
    collect(db["objects"], on_b);
    ASSERT_EQ(on_a.size(), 2u) << da.dump();
    ASSERT_EQ(on_b.size(), 2u) << db.dump();
    // A copy stands where the last stream put it; after 10 s without a move every stream says the same.
    constexpr double tolerance = 0.05;
    for (const auto& [id, here] : on_a)
    {
        SCOPED_TRACE("participant " + std::to_string(id));
        ASSERT_TRUE(on_b.count(id));
        const Character& there = on_b[id];
        EXPECT_NEAR(here.x, there.x, tolerance);
        EXPECT_NEAR(here.y, there.y, tolerance);
        EXPECT_NEAR(here.z, there.z, tolerance);
        EXPECT_EQ(here.health, there.health);
        EXPECT_EQ(here.is_dead, there.is_dead);
        std::printf("participant %d at (%.2f, %.2f, %.2f) / (%.2f, %.2f, %.2f), health %d / %d, dead %d / %d\n", id,
                    here.x, here.y, here.z, there.x, there.y, there.z, here.health, there.health, int(here.is_dead),
                    int(there.is_dead));
    }

    // The network was as bad as claimed, both ways.
    for (const test::ProxyCounts& c : {proxy.to_service(), proxy.to_client()})
    {
        double sent = double(c.passed + c.lost);
        ASSERT_GT(sent, 500);
        EXPECT_NEAR(double(c.lost) / sent, 0.10, 0.03);
        EXPECT_GT(c.duplicated, 0u);
        EXPECT_GT(c.reordered, 0u);
    }
}
