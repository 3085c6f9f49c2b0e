// Two games and a real arena-server: a chat line typed on one game shows on both, and both games number the
// level's pickup points alike and list the same participants on the kill list.
#include "support/free_port.h"
#include "e2e/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

using nlohmann::json;

namespace
{

using e2e::Running;
using e2e::eventually;

const json* component(const json& object, const std::string& type)
{
    for (const json& c : object["components"])
        if (c["type"] == type)
            return &c;
    return nullptr;
}

/// Every component of a type in a dump, with the name of its object.
void find_all(const json& objects, const std::string& type, std::vector<std::pair<std::string, json>>& out)
{
    for (const json& o : objects)
    {
        if (const json* c = component(o, type))
            out.emplace_back(o["name"].get<std::string>(), *c);
        find_all(o["children"], type, out);
    }
}

json controller(const json& dump)
{
    std::vector<std::pair<std::string, json>> found;
    find_all(dump["objects"], "main_menu", found);
    return found.empty() ? json() : found.front().second;
}

std::string enter_warehouse()
{
    return "wait_scene lobby 30\n"
           "wait 1.2\n"
           "click main_menu/lobby/play\n"
           "wait_object main_menu/rooms_list/list/b/room_info/connect 30\n"
           "click main_menu/rooms_list/list/b/room_info/connect\n"
           "wait_scene warehouse 30\n"
           "wait_count player_controller 2 90\n";
}

} // namespace

TEST(Match, AChatLineAndThePointTableReachTheOtherGameOverARealService)
{
    test::TempFolder dir;
    std::uint16_t port = test::free_udp_port();
    Running server(e2e::arena_server(), {"--port", std::to_string(port)},
                   dir.path() + "/server.log");
    ASSERT_TRUE(eventually([&] { return server.output().find("listening on") != std::string::npos; }, 30))
        << server.output();

    std::string a_dump = dir.path() + "/a.json";
    // Both count from their first characters; the line goes out 4 s later and lives 2 s on each screen, and the
    // listener dumps once a second around that time, so one of its dumps shows the line whichever game was first.
    std::string talker = dir.write("talker.txt", enter_warehouse() +
                                                     "wait 4\n"
                                                     "click main_menu/game_window/chat/open\n"
                                                     "type main_menu/game_window/chat/input hello from far away\n"
                                                     "end_edit\n"
                                                     "wait 0.5\n"
                                                     "dump " + a_dump + "\n"
                                                     "wait 6\n"
                                                     "quit\n");
    std::string listening;
    for (int k = 0; k < 6; ++k)
        listening += "wait 1\ndump " + dir.path() + "/b" + std::to_string(k) + ".json\n";
    std::string listener = dir.write("listener.txt", enter_warehouse() + "wait 1.5\n" + listening + "wait 3\nquit\n");
    std::string server_option = "127.0.0.1:" + std::to_string(port);
    auto game = [&](const std::string& script, const std::string& name, const char* seed) {
        return std::make_unique<Running>(e2e::arena(),
                                         std::vector<std::string>{"--headless", "--script", script, "--server",
                                                                  server_option, "--seed", seed, "--data-dir",
                                                                  dir.path() + "/" + name},
                                         dir.path() + "/" + name + ".log");
    };
    auto a = game(talker, "talker", "5");
    auto b = game(listener, "listener", "6");
    int a_status = a->wait(120);
    int b_status = b->wait(120);
    ASSERT_EQ(a_status, 0) << a->output();
    ASSERT_EQ(b_status, 0) << b->output();

    json da = json::parse(e2e::read_file(a_dump), nullptr, false);
    ASSERT_FALSE(da.is_discarded()) << a->output();
    auto said = [](const json& dump) {
        if (!dump.is_object())
            return false;
        json menu = controller(dump);
        for (const json& row : menu["chat"])
            // The talker shows under the name its profile gave it.
            if (row["text"].is_string() && row["text"].get<std::string>().ends_with(" : hello from far away"))
                return true;
        return false;
    };
    EXPECT_TRUE(said(da)) << "the talker's own line came back: " << controller(da).dump();
    json db;
    for (int k = 0; k < 6 && !said(db); ++k)
        db = json::parse(e2e::read_file(dir.path() + "/b" + std::to_string(k) + ".json"), nullptr, false);
    ASSERT_FALSE(db.is_discarded()) << b->output();
    EXPECT_TRUE(said(db)) << "the listener saw the line";

    // Both players have a row on both games (bots may have rows too).
    for (const json* d : {&da, &db})
    {
        std::vector<int> ids;
        json menu = controller(*d);
        for (const json& row : menu["kill_list"])
            ids.push_back(row["net_id"].get<int>());
        for (int member : {1, 2})
            EXPECT_NE(std::find(ids.begin(), ids.end(), member), ids.end()) << member << " in " << menu.dump();
    }

    std::vector<std::pair<std::string, json>> points_a, points_b;
    find_all(da["objects"], "level_object", points_a);
    find_all(db["objects"], "level_object", points_b);
    ASSERT_EQ(points_a.size(), 9u);
    ASSERT_EQ(points_b.size(), points_a.size());
    std::map<int, std::string> numbers;
    for (std::size_t i = 0; i < points_a.size(); ++i)
    {
        SCOPED_TRACE(points_a[i].first);
        EXPECT_EQ(points_a[i].first, points_b[i].first);
        EXPECT_EQ(points_a[i].second["number"], points_b[i].second["number"]);
        numbers[points_a[i].second["number"].get<int>()] = points_a[i].first;
    }
    EXPECT_EQ(numbers.size(), points_a.size()) << "every point has a number of its own";
}
