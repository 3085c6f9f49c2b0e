// arena --headless in the phone mode: a thumb on the move stick, the follow camera behind the character, the
// character's overhead label and the menus' language, all as the dump shows them.
#include "e2e/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

namespace
{

// Every component of a type in the dump's object tree, with the world position of its object.
void collect(const json& objects, const std::string& type, std::vector<std::pair<const json*, const json*>>& out)
{
    for (const json& o : objects)
    {
        for (const json& c : o["components"])
            if (c["type"] == type)
                out.emplace_back(&c, &o);
        collect(o["children"], type, out);
    }
}

struct Dump
{
    json d;
    [[nodiscard]] std::vector<std::pair<const json*, const json*>> all(const std::string& type) const
    {
        std::vector<std::pair<const json*, const json*>> out;
        collect(d["objects"], type, out);
        return out;
    }
    [[nodiscard]] const json* stick(const std::string& name) const
    {
        for (auto [c, o] : all("joy"))
            if ((*o)["name"] == name)
                return c;
        return nullptr;
    }
};

Dump load(const std::string& path)
{
    return {json::parse(e2e::read_file(path), nullptr, false)};
}

TEST(PhoneHud, AThumbSteersTheCameraFollowsAndTheLabelAndLanguageShowInTheDump)
{
    test::TempFolder dir;
    std::string held = dir.path() + "/held.json", lifted = dir.path() + "/lifted.json",
                still = dir.path() + "/still.json";
    std::string script = dir.write("thumb.txt", "wait_scene lobby\nwait 1.2\nclick main_menu/lobby/tutorial\n"
                                                "wait_scene tutorial 30\nwait_count player_info 1 20\nwait 4\n"
                                                "dump " + still + "\n"
                                                "touch_begin 1 200 200\nframes 1\ntouch_move 1 300 200\nframes 2\n"
                                                "dump " + held + "\n"
                                                "touch_end 1 300 200\nframes 1\n"
                                                "dump " + lifted + "\nquit\n");
    auto r = e2e::run(e2e::arena(),
                      {"--headless", "--fast", "--platform", "android", "--lang", "ru", "--seed", "7", "--script",
                       script, "--data-dir", dir.path() + "/data"});
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.output;

    Dump s = load(still);
    ASSERT_FALSE(s.d.is_discarded());
    auto holders = s.all("localizator");
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ((*holders[0].first)["cur_lang"], "Russian");

    // At rest the camera has arrived at the character plus its offset.
    auto cams = s.all("follow_cam");
    ASSERT_EQ(cams.size(), 1u);
    const json& cam = *cams[0].first;
    ASSERT_TRUE(cam["has_target"].get<bool>());
    auto bodies = s.all("player_controller");
    ASSERT_EQ(bodies.size(), 1u);
    const json& body = (*bodies[0].second)["position"];
    for (const char* axis : {"x", "y", "z"})
        EXPECT_NEAR(cam["position"][axis].get<float>(), body[axis].get<float>() + cam["offset"][axis].get<float>(),
                    0.05f)
            << axis;

    auto labels = s.all("player_info");
    ASSERT_EQ(labels.size(), 1u);
    const json& label = *labels[0].first;
    EXPECT_FALSE(label["text"].get<std::string>().empty());
    EXPECT_FLOAT_EQ(label["health_fill"].get<float>(), 1.0f);
    EXPECT_TRUE(label["shown"].get<bool>());

    // A thumb 100 pixels right of where it landed: the move stick is at full right, the aim stick untouched.
    Dump h = load(held);
    const json* move = h.stick("move");
    const json* rot = h.stick("rot");
    ASSERT_TRUE(move && rot);
    EXPECT_TRUE((*move)["touched"].get<bool>());
    EXPECT_EQ((*move)["finger"], 1);
    EXPECT_NEAR((*move)["axies"]["x"].get<float>(), 1.0f, 1e-4);
    EXPECT_NEAR((*move)["axies"]["y"].get<float>(), 0.0f, 1e-4);
    EXPECT_FALSE((*rot)["touched"].get<bool>());

    Dump l = load(lifted);
    move = l.stick("move");
    ASSERT_TRUE(move);
    EXPECT_FALSE((*move)["touched"].get<bool>());
    EXPECT_EQ((*move)["axies"]["x"].get<float>(), 0.0f);
}

} // namespace
