// Files a player or a designer can break, given to the real game: a scene, a template, the style file, net.json,
// prefs.json and a script. None of them crashes it; each is one line naming the file, and the run ends with 1
// (prefs.json, which the game can do without, is set aside and the game plays on).
#include "e2e/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

using e2e::arena;

namespace fs = std::filesystem;

std::string assets()
{
    return e2e::env_or("ARENA_ASSETS", ARENA_ASSETS_DEFAULT);
}

// `levels` objects, each the only child of the one before.
std::string nested_children(int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += std::string(i ? ",\"children\":[" : "") + "{\"name\":\"o\"";
    for (int i = 0; i < levels; ++i)
        text += std::string("}") + (i + 1 < levels ? "]" : "");
    return text;
}

struct Case
{
    const char* name;
    /// Below the copied assets folder, or below the data folder when `in_data`.
    const char* file;
    std::string text;
    bool in_data = false;
};

e2e::Exit run_with(const test::TempFolder& dir, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args{"--headless", "--fast", "--seconds", "3", "--seed", "5", "--assets",
                                  dir.path() + "/assets", "--data-dir", dir.path() + "/data"};
    args.insert(args.end(), extra.begin(), extra.end());
    return e2e::run(arena(), args, 120);
}

} // namespace

TEST(BadFiles, EachBadFileEndsTheRunWithOneLineNamingIt)
{
    const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {"a number beyond double in a scene", "scenes/lobby.json",
         R"({"objects": [{"name": "x", "position": [1e400, 0, 0]}]})"},
        {"a number beyond double in a template", "templates/room_info.json",
         R"({"name": "room_info", "position": [0, -1e400, 0]})"},
        {"children nested 10,000 deep", "templates/room_info.json", nested_children(10000)},
        {"children nested 100,000 deep", "scenes/lobby.json",
         "{\"objects\": [" + nested_children(100000) + "]}"},
        {"a number beyond double in the style file", "ui/style.json", R"({"spacing": {"s": 1e400}})"},
        {"net.json with a number beyond double", "net.json", R"({"port": 1e400})", true},
        {"net.json with bad UTF-8", "net.json", "{\"host\": \"\xc3\x28\"}", true},
        {"net.json nested without end", "net.json", deep_array, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        fs::copy(assets(), dir.path() + "/assets", fs::copy_options::recursive);
        std::string path = c.in_data ? dir.write("data/" + std::string(c.file), c.text)
                                     : dir.write("assets/" + std::string(c.file), c.text);
        e2e::Exit r = run_with(dir);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(fs::path(c.file).filename().string() + ": "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("is not a JSON object"), std::string::npos) << r.output;
    }
}

TEST(BadFiles, NetSettingsThatAreAFolderOrHugeAreRefusedUnread)
{
    for (bool folder : {true, false})
    {
        SCOPED_TRACE(folder ? "a folder named net.json" : "a 200 MB net.json");
        test::TempFolder dir;
        fs::copy(assets(), dir.path() + "/assets", fs::copy_options::recursive);
        std::string path = dir.path() + "/data/net.json";
        if (folder)
            fs::create_directories(path);
        else
            fs::resize_file(dir.write("data/net.json", "{}"), 200u * 1024 * 1024); // sparse: no disk used
        e2e::Exit r = run_with(dir);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(path + ": " + (folder ? "not a regular file" : "file is")), std::string::npos)
            << r.output;
    }
}

TEST(BadFiles, BadPreferencesAreSetAsideAndTheGamePlaysOn)
{
    test::TempFolder dir;
    fs::copy(assets(), dir.path() + "/assets", fs::copy_options::recursive);
    std::string prefs = dir.write("data/prefs.json", "{\"PLayerName\": " + std::string(200000, '[') +
                                                         std::string(200000, ']') + "}");
    e2e::Exit r = run_with(dir);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(prefs + " unreadable"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(prefs + ".bad"));
}

TEST(BadFiles, AScriptNumberNoCountCanHoldNamesTheLine)
{
    test::TempFolder dir;
    fs::copy(assets(), dir.path() + "/assets", fs::copy_options::recursive);
    std::string script = dir.write("bad.txt", "wait 0.5\nframes 1e12\n");
    e2e::Exit r = run_with(dir, {"--script", script});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(script + ": line 2"), std::string::npos) << r.output;
}
