// arena --headless end to end: the start-up flow, a scripted visit to the practice level, and bad input.
#include "e2e/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using nlohmann::json;

namespace
{

using e2e::arena;

// Source of the copies that the bad-input test breaks; the folder itself is only read.
std::string assets()
{
    return e2e::env_or("ARENA_ASSETS", ARENA_ASSETS_DEFAULT);
}

// Takes the path one segment at a time: "main_menu/lobby" finds main_menu among the given objects,
// then lobby among its children. The first object with a matching name decides, so a later sibling
// of the same name is not tried. The result points into the dump, which must outlive it, and is
// null when a segment is missing.
const json* find_object(const json& objects, const std::string& path)
{
    // Without a slash this is npos: substr(0, npos) then gives the whole path, and the matching
    // object itself is the answer.
    std::size_t slash = path.find('/');
    std::string head = path.substr(0, slash);
    for (const json& o : objects)
        if (o["name"] == head)
            return slash == std::string::npos ? &o : find_object(o["children"], path.substr(slash + 1));
    return nullptr;
}

// Points into the object passed in, and gives null when no component has the type.
const json* component(const json& object, const std::string& type)
{
    for (const json& c : object["components"])
        if (c["type"] == type)
            return &c;
    return nullptr;
}

json load_dump(const std::string& path)
{
    // Exceptions are off, so text that is not JSON comes back as a discarded value the tests can
    // assert on.
    return json::parse(e2e::read_file(path), nullptr, false);
}

} // namespace

TEST(MenuFlow, HeadlessRunGoesFromInitToLobbyAndStaysInTheMenu)
{
    test::TempFolder dir;
    std::string dump = dir.path() + "/end.json";
    auto r = e2e::run(arena(), {"--headless", "--fast", "--seconds", "4", "--seed", "7", "--dump", dump,
                                "--data-dir", dir.path() + "/data"});
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.output;
    json d = load_dump(dump);
    ASSERT_FALSE(d.is_discarded()) << e2e::read_file(dump);
    EXPECT_EQ(d["scene"], "lobby");
    const json* menu = find_object(d["objects"], "main_menu");
    ASSERT_TRUE(menu);
    const json* state = component(*menu, "main_menu");
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["state"], "lobby");
    EXPECT_EQ((*state)["sizes"]["rooms"], 3);
    EXPECT_EQ((*find_object(d["objects"], "main_menu/lobby"))["active"], true);
    // The loading panel is expected to be active beside the lobby panel, not replaced by it.
    EXPECT_EQ((*find_object(d["objects"], "main_menu/loading"))["active"], true);
    const json* character = find_object(d["objects"], "menu_character");
    ASSERT_TRUE(character);
    EXPECT_EQ((*character)["tag"], "Player");
}

TEST(MenuFlow, ScriptVisitsThePracticeLevelAndLeavesThroughTheExitDialog)
{
    test::TempFolder dir;
    std::string in_level = dir.path() + "/in_level.json";
    std::string back = dir.path() + "/back.json";
    // One run supplies both states, so the first dump has to come before the exit clicks and the
    // second after the lobby is back.
    std::string script = dir.write("visit.txt", "# from the menu to the practice level and back\n"
                                                "wait_scene lobby 20\n"
                                                "wait 1.2\n"
                                                "click main_menu/lobby/tutorial\n"
                                                "wait_scene tutorial 20\n"
                                                "wait 1.5\n"
                                                "dump " + in_level + "\n"
                                                "click main_menu/game_window/exit\n"
                                                "click main_menu/exit_q/panel/yes\n"
                                                "wait 0.2\n"
                                                "wait_scene lobby 20\n"
                                                "wait 0.5\n"
                                                "dump " + back + "\n"
                                                "quit\n");
    auto r = e2e::run(arena(), {"--headless", "--fast", "--script", script, "--data-dir", dir.path() + "/data"});
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.output;

    json level = load_dump(in_level);
    ASSERT_FALSE(level.is_discarded());
    EXPECT_EQ(level["scene"], "tutorial");
    const json* menu = component(*find_object(level["objects"], "main_menu"), "main_menu");
    EXPECT_EQ((*menu)["temp_room"], "tutorial");
    EXPECT_GE((*menu)["sizes"]["spawn_points"], 4);
    EXPECT_EQ((*find_object(level["objects"], "main_menu/game_window"))["active"], true);

    json after = load_dump(back);
    ASSERT_FALSE(after.is_discarded());
    EXPECT_EQ(after["scene"], "lobby");
    const json* state = component(*find_object(after["objects"], "main_menu"), "main_menu");
    // The state is the text "null", not a JSON null, and differs from the "lobby" that a fresh
    // start ends in.
    EXPECT_EQ((*state)["state"], "null");
    EXPECT_EQ((*find_object(after["objects"], "main_menu/game_window"))["active"], false);
    EXPECT_EQ((*find_object(after["objects"], "main_menu/connect_error"))["active"], false);
}

TEST(MenuFlow, BadInputGivesOneClearLineAndTheRightStatus)
{
    test::TempFolder dir;
    std::string broken_assets = dir.path() + "/assets";
    std::filesystem::copy(assets(), broken_assets, std::filesystem::copy_options::recursive);
    // Both bad scenes go to the same relative path, assets/scenes/init.json, so each needs a
    // folder of its own.
    test::TempFolder unknown;
    std::string unknown_assets = unknown.path() + "/assets";
    std::filesystem::copy(assets(), unknown_assets, std::filesystem::copy_options::recursive);
    // These writes replace init.json in the finished copies, so they must follow the copying. The
    // first text breaks off inside an array and cannot be parsed; the second is valid JSON and
    // fails only on its component type.
    dir.write("assets/scenes/init.json", "{\"objects\": [");
    unknown.write("assets/scenes/init.json",
                  R"({"objects": [{"name": "main_menu", "components": [{"type": "teleporter"}]}]})");
    // A directory cannot be made below a plain file, whatever the permissions, so this --data-dir
    // fails dependably.
    std::string file_not_folder = dir.write("plain_file", "x");

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        // 2 for a command line that is refused, 1 for well-formed options whose start then fails.
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"unknown option", {"--headless", "--fly"}, 2, "unknown option --fly"},
        {"bad option value", {"--headless", "--frames", "many"}, 2, "bad value for --frames"},
        {"scene not JSON", {"--headless", "--fast", "--assets", broken_assets}, 1, "init.json"},
        {"unknown component", {"--headless", "--fast", "--assets", unknown_assets}, 1, "unknown component"},
        {"data folder under a file", {"--headless", "--fast", "--data-dir", file_not_folder + "/sub"}, 1,
         "plain_file"},
        {"missing script", {"--headless", "--fast", "--script", dir.path() + "/nope.txt"}, 1, "nope.txt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        // This case brings its own --data-dir; the others get one inside the temporary folder.
        if (std::string(c.name) != "data folder under a file")
        {
            args.push_back("--data-dir");
            args.push_back(dir.path() + "/data");
        }
        // Bounds a run that gets past its bad input. In the "bad option value" case it follows
        // "--frames many", so the bad value has to be refused even though a good one comes after
        // it.
        args.push_back("--frames");
        args.push_back("5");
        auto r = e2e::run(arena(), args, 60);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}
