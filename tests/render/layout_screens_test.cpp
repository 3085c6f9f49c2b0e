// The real game in a window of each shape a phone has, and the smallest: the menu, the room list, the wait window
// and the practice level's HUD are laid out by the game itself, written to its world dump, and checked from the
// UI model's rectangles: nothing a player presses or reads covers anything else or leaves the screen, text is at
// least the style file's minimum and whole, and buttons are large enough to touch. A screenshot of each is kept
// beside the dump for a person to look at.
#include "run_program.h"

#include "support/ui_layout_check.h"

#include "platform/host/text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using nlohmann::json;

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using render_test::run;

platform::Rect rect_of(const json& r)
{
    return {r.value("x", 0.0f), r.value("y", 0.0f), r.value("w", 0.0f), r.value("h", 0.0f)};
}

const json* component(const json& object, const char* type)
{
    for (const json& c : object["components"])
        if (c.value("type", "") == type && c.value("enabled", false))
            return &c;
    return nullptr;
}

// The same widgets collect_widgets finds in a live World, read back from the game's dump.
void collect(const json& o, const std::string& parent, platform::Vec2 screen, std::vector<test::UiWidget>& out)
{
    std::string path = parent.empty() ? o.value("name", "") : parent + "/" + o.value("name", "");
    const json* image = component(o, "image");
    if (!o.value("active", false) || o.value("name", "") == "infos" ||
        (component(o, "fade_group") && image && image->value("alpha", 1.0f) <= 0.01f))
        return;
    if (const json* rect = component(o, "rect"))
    {
        test::UiWidget w;
        w.path = path;
        w.rect = rect_of((*rect)["screen_rect"]);
        w.clip = rect_of((*rect)["clip"]);
        w.interactive = component(o, "button") || component(o, "text_input");
        w.blocker = image && image->value("raycast_target", false) && image->value("alpha", 0.0f) > 0 &&
                    w.rect.x <= 0.5f && w.rect.y <= 0.5f && w.rect.right() >= screen.x - 0.5f &&
                    w.rect.top() >= screen.y - 0.5f;
        if (const json* label = component(o, "label");
            label && !label->value("text", "").empty() && label->value("alpha", 0.0f) > 0)
        {
            w.text = label->value("text", "");
            w.text_pixels = label->value("pixels", 0.0f);
        }
        if (w.interactive || w.blocker || !w.text.empty())
            out.push_back(std::move(w));
    }
    for (const json& c : o["children"])
        collect(c, path, screen, out);
}

struct Shape
{
    int w, h;
};

class LayoutScreens : public ::testing::TestWithParam<Shape>
{
protected:
    static void SetUpTestSuite()
    {
        const char* out = std::getenv("ARENA_RENDER_OUT");
        out_ = fs::path(out && *out ? out : fs::temp_directory_path().string()) / "layout_screens";
        fs::remove_all(out_);
        fs::create_directories(out_);
        port_ = 20000 + int((getpid() + 7919) % 20000);
        server_ = fork();
        if (server_ == 0)
        {
            std::string bin = ARENA_SERVER_BIN, port = std::to_string(port_);
            if (std::FILE* log = std::fopen((out_ / "server.log").c_str(), "w"))
            {
                dup2(fileno(log), 1);
                dup2(fileno(log), 2);
            }
            execl(bin.c_str(), bin.c_str(), "--port", port.c_str(), (char*)nullptr);
            _exit(127);
        }
        auto loaded = platform::Font::load({});
        ASSERT_TRUE(loaded.ok()) << loaded.error().text();
        font_ = std::move(loaded.value());
        json style = json::parse(read_file(std::string(ARENA_ASSETS_DIR) + "/ui/style.json"));
        readable_ = style.at("readable");
    }
    static void TearDownTestSuite()
    {
        if (server_ > 0)
        {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        font_.reset();
    }

    // Plays `script` in a window of the test's shape, dumps the world at its end and checks the interface.
    static void expect_fits(const std::string& name, const std::string& script, std::vector<std::string> extra = {})
    {
        const Shape s = GetParam();
        std::string tag = name + "_" + std::to_string(s.w) + "x" + std::to_string(s.h);
        fs::path dir = out_ / tag;
        fs::create_directories(dir);
        std::string dump = (dir / "dump.json").string(), shot = (dir / (tag + ".png")).string();
        std::ofstream(dir / "script.txt") << script << "dump " << dump << "\nscreenshot " << shot << "\nquit\n";
        std::vector<std::string> argv = {ARENA_BIN, "--data-dir", (dir / "data").string(), "--seed", "7",
                                         "--server", "127.0.0.1:" + std::to_string(port_), "--script",
                                         (dir / "script.txt").string(), "--width", std::to_string(s.w),
                                         "--height", std::to_string(s.h)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        int status = run(argv, 240, (dir / "arena.log").string());
        ASSERT_EQ(status, 0) << read_file((dir / "arena.log").string());

        json world = json::parse(read_file(dump));
        const platform::Vec2 screen{float(s.w), float(s.h)};
        std::vector<test::UiWidget> widgets;
        for (const json& root : world["objects"])
            if (root.value("name", "") == "main_menu")
                collect(root, "", screen, widgets);
        ASSERT_FALSE(widgets.empty()) << "nothing of the interface in " << dump;
        const float short_side = float(std::min(s.w, s.h));
        test::UiRules rules{screen,
                            std::max(readable_.value("min_text_px", 0.0f),
                                     readable_.value("min_text_share", 0.0f) * short_side),
                            readable_.value("touch_target_dp", 48.0f) * short_side /
                                readable_.value("short_side_dp", 400.0f)};
        for (const std::string& f : test::layout_faults(widgets, rules, font_.get()))
            ADD_FAILURE() << tag << ": " << f << " (see " << shot << ")";
    }

    static fs::path out_;
    static int port_;
    static pid_t server_;
    static std::unique_ptr<platform::Font> font_;
    static json readable_;
};

fs::path LayoutScreens::out_;
int LayoutScreens::port_ = 0;
pid_t LayoutScreens::server_ = -1;
std::unique_ptr<platform::Font> LayoutScreens::font_;
json LayoutScreens::readable_;

TEST_P(LayoutScreens, TheMenuFits)
{
    expect_fits("lobby", "wait_scene lobby\nwait 3\n");
}

TEST_P(LayoutScreens, TheRoomListWithTheStartWeaponOfferFits)
{
    expect_fits("rooms",
                "wait_scene lobby\nwait 3\nclick main_menu/lobby/play\n"
                "wait_object main_menu/rooms_list/list/b/room_info 20\nwait 0.5\n",
                {"--ads", "ready"});
}

TEST_P(LayoutScreens, TheWaitWindowFits)
{
    // The spawn comes 3 s of game time after the level loaded. The splash's fade has 25 steps that each last 0.04 s
    // or, on a slow machine, a frame of at most 0.1 s: by 2.6 s it is over whatever the frame rate.
    expect_fits("wait", "wait_scene lobby\nwait 3\nclick main_menu/lobby/tutorial\nwait_scene tutorial 30\nwait 2.6\n");
}

TEST_P(LayoutScreens, TheLevelWithItsHudFits)
{
    expect_fits("level", "wait_scene lobby\nwait 3\nclick main_menu/lobby/tutorial\nwait_scene tutorial 30\n"
                         "wait_count player_controller 1 30\nwait 1\nclick main_menu/game_window/chat/open\n");
}

INSTANTIATE_TEST_SUITE_P(Shapes, LayoutScreens,
                         ::testing::Values(Shape{720, 1280}, Shape{1280, 720}, Shape{2400, 1080}, Shape{640, 360}),
                         [](const auto& info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

} // namespace
