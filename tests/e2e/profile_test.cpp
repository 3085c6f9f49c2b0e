// The profile across runs: a run that buys an upgrade and changes the look is killed right after its saves, and the
// next run on the same data folder shows the same profile.
#include "e2e/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using nlohmann::json;

namespace
{

using e2e::arena;

// A save of 1000 coins, the default look and no weapon records, as the record stream lays it out.
std::string prepared_save()
{
    const char* hex = "0001000000ffffffff0100000000000000"
                      "0c0200000040" // library 2, 64 bytes of display name
                      "4172656e6147616d652c2056657273696f6e3d302e302e302e302c2043756c747572653d6e657574"
                      "72616c2c205075626c69634b6579546f6b656e3d6e756c6c"
                      "05010000000a506c6179657253617665" // PlayerSave, id 1
                      "0600000004736b696e05746f72736f04686561740466616365" // 6 members: skin torso heat face
                      "07776561706f6e73056d6f6e6579"                       // weapons money
                      "000000000400" "08080808" "0c576561706f6e446174615b5d02000000" "08" "02000000"
                      "00000000000000000000000000000000" // skin, torso, heat, face
                      "0a"                               // no weapon array
                      "e8030000"                         // money 1000
                      "0b";
    std::string out;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out += char(std::stoi(std::string(p, 2), nullptr, 16));
    return out;
}

json profile_in(const std::string& dump_path)
{
    json d = json::parse(e2e::read_file(dump_path), nullptr, false);
    if (d.is_discarded())
        return {};
    for (const json& o : d["objects"])
        if (o["name"] == "main_menu")
            for (const json& c : o["components"])
                if (c["type"] == "main_menu")
                    return c["profile"];
    return {};
}

} // namespace

TEST(ProfileAcrossRuns, AKilledRunKeepsWhatItSaved)
{
    test::TempFolder dir;
    std::string data = dir.path() + "/data";
    std::filesystem::create_directories(data + "/saves");
    std::ofstream(data + "/saves/ss.sav", std::ios::binary) << prepared_save();

    std::string first_dump = dir.path() + "/first.json";
    std::string script = dir.write("first.txt", "wait_scene lobby 30\n"
                                                "wait 1.2\n"
                                                "click main_menu/lobby/customize\n"
                                                "click main_menu/characters/face/next\n"
                                                "click main_menu/characters/skin/next\n"
                                                "click main_menu/characters/skin/next\n"
                                                "click main_menu/characters/torso/prev\n"
                                                "click main_menu/characters/close\n"
                                                "click main_menu/lobby/upgrades\n"
                                                "click main_menu/weapons/scroll/cards/gun/accuracy/pluse\n"
                                                "click main_menu/weapons/scroll/cards/shotgun/laser/bay/lock\n"
                                                "dump " + first_dump + "\n"
                                                "wait 600\n");
    std::string log = dir.path() + "/first.log";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        (void)out;
        dup2(1, 2);
        std::string bin = arena();
        execl(bin.c_str(), bin.c_str(), "--headless", "--script", script.c_str(), "--data-dir", data.c_str(),
              "--ads", "none", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The dump follows the last save; the run is killed as soon as it is there, with no chance to save on quit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool dumped = false;
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (std::filesystem::exists(first_dump))
        {
            dumped = true;
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(dumped) << e2e::read_file(log);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    json first = profile_in(first_dump);
    ASSERT_FALSE(first.is_null()) << e2e::read_file(first_dump);
    EXPECT_EQ(first["money"], 1000 - 40 - 300);
    EXPECT_EQ(first["face_index"], 1);
    EXPECT_EQ(first["skin_index"], 2);
    EXPECT_EQ(first["torso_index"], -1);
    EXPECT_EQ(first["weapons"][0]["weapon_name"], "gun");
    EXPECT_EQ(first["weapons"][0]["accuracy"], 1);
    EXPECT_EQ(first["weapons"][2]["laser"], true);
    // Nothing half-written is left beside the save.
    for (const auto& e : std::filesystem::directory_iterator(data + "/saves"))
        EXPECT_EQ(e.path().filename(), "ss.sav");

    std::string second_dump = dir.path() + "/second.json";
    std::string again = dir.write("second.txt", "wait_scene lobby 30\n"
                                                "wait 1.2\n"
                                                "dump " + second_dump + "\n"
                                                "quit\n");
    auto r = e2e::run(arena(), {"--headless", "--fast", "--script", again, "--data-dir", data, "--ads", "none"});
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.output;
    json second = profile_in(second_dump);
    // The same profile, the name included; the start weapon is never kept.
    EXPECT_EQ(second, first) << second.dump(1) << "\n" << first.dump(1);
}
