// Every window of the game at every screen from 9:16 portrait to 21:9 landscape, from 640x360 to 3840x2160, in
// both word tables: nothing a player presses or reads covers anything else or leaves the screen, every text is
// whole and at least the readable minimum, and every button is large enough for a thumb.
#include "core/main_menu.h"
#include "core/words.h"
#include "support/game_test_world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"
#include "support/ui_layout_check.h"

#include "platform/host/text.h"
#include "platform/storage.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using namespace platform;

struct Size
{
    int w, h;
};

// 16:9, 20:9 and 21:9 landscape and their portraits, 4:3 both ways, a square, and the smallest and largest screens.
const Size sizes[] = {{640, 360},  {1280, 720},  {1920, 1080}, {2400, 1080}, {2520, 1080},
                      {3840, 2160}, {1024, 768},  {768, 1024},  {1080, 1080}, {360, 640},
                      {720, 1280},  {1080, 2400}, {1080, 2520}};

Font* font()
{
    static std::unique_ptr<Font> f = [] {
        auto loaded = Font::load({});
        EXPECT_TRUE(loaded.ok()) << loaded.error().text();
        return loaded.ok() ? std::move(loaded.value()) : nullptr;
    }();
    return f.get();
}

// One run of the game, in the menu, speaking `lang`.
struct Game
{
    test::TempFolder folder;
    std::unique_ptr<World> world = test::make_world(5);
    game::main_menu* menu = nullptr;

    explicit Game(const std::string& lang)
    {
        static const std::map<std::string, std::string> no_environment;
        auto storage = Storage::open({.data_dir = folder.path(), .lang = lang, .env = &no_environment}, world->log());
        EXPECT_TRUE(storage.ok());
        world->set_storage(std::make_unique<Storage>(std::move(storage.value())));
        EXPECT_TRUE(world->load_scene_now("init").ok());
        menu = world->find_component<game::main_menu>();
        EXPECT_TRUE(menu);
        EXPECT_TRUE(
            test::pump_until(*world, [&] { return world->scene_name() == "lobby" && menu->task_count() == 0; }));
    }

    // Lays the interface out at every size and reports what does not fit.
    void expect_fits(const std::string& window)
    {
        for (const Size& s : sizes)
        {
            world->ui().set_screen_size(s.w, s.h);
            // A frame, so that what follows the orientation has followed it.
            test::pump(*world, 1);
            auto faults = test::layout_faults(test::collect_widgets(*world, "main_menu"), test::rules_of(*world),
                                              font());
            for (const std::string& f : faults)
                ADD_FAILURE() << window << " at " << s.w << "x" << s.h << ": " << f;
        }
    }

    void show(const char* path, bool on)
    {
        SceneObject* o = world->find(std::string("main_menu/") + path);
        ASSERT_TRUE(o) << path;
        o->set_active(on);
    }
};

class LayoutTable : public ::testing::TestWithParam<std::string>
{
};

TEST_P(LayoutTable, EveryMenuWindowFitsEveryScreen)
{
    Game g(GetParam());
    g.expect_fits("menu");

    g.menu->OpenCharacterSetup();
    g.expect_fits("look window");
    g.menu->CloseCharacterSetup();

    g.menu->OpenWeapons();
    g.expect_fits("weapons window");
    g.menu->NoMoney();
    g.expect_fits("not enough money");
    g.menu->NoMoneyCansel();
    g.menu->CloseWeapons();

    g.show("lobby", false);
    g.show("rooms_list", true);
    g.show("rooms_list/wait", true);
    g.expect_fits("room list while connecting");
    g.menu->RepaintRooms(g.menu->rooms);
    g.show("rooms_list/start_weapon", true);
    g.show("rooms_list/start_weapon/ico/get", true);
    g.expect_fits("room list with the start-weapon offer");
}

TEST_P(LayoutTable, EveryLevelWindowFitsEveryScreen)
{
    Game g(GetParam());
    g.menu->GoToTutorial();
    ASSERT_TRUE(test::pump_until(
        *g.world, [&] { return g.world->scene_name() == "tutorial" && g.menu->state == "wait_respawn"; }));
    // The splash's fade (1 s) is over and the spawn (3 s) is still to come.
    test::pump(*g.world, 60);
    ASSERT_EQ(g.menu->state, "wait_respawn");
    // A full kill list and chat, the longest name a player can take, the killer panel and the armour offer.
    for (int i = 0; i < 6; ++i)
        g.menu->AddPlayerToList(100 + i, "Wolfgang_Amadeus", 12 + i, i == 0);
    for (int i = 0; i < 4; ++i)
        g.menu->MessageFromLan(100 + i, "gg, one more round?");
    g.show("wait_respawn/killer", true);
    g.show("wait_respawn/armor", true);
    g.menu->killer_name->text = "Wolfgang_Amadeus";
    g.expect_fits("wait window");

    g.menu->ExitFromGame();
    g.expect_fits("exit dialog");
    g.menu->ExitFromGameNo();

    g.world->ui().set_screen_size(1280, 720);
    ASSERT_TRUE(test::pump_until(*g.world, [&] { return g.menu->state == "game"; }));
    ASSERT_TRUE(g.world->find("main_menu/game_window/feedback/status")->active_in_hierarchy())
        << "the health and armour panel is part of the HUD checked";
    g.expect_fits("level HUD");
    g.menu->OpenChatInput();
    g.expect_fits("level HUD with the chat input");

    g.show("connect_error", true);
    for (game::word_id cause : {game::word_id::connection_lost, game::word_id::service_not_reachable,
                                game::word_id::wrong_version, game::word_id::room_full, game::word_id::room_refused})
    {
        g.world->find("main_menu/connect_error/panel/text")->get_component<UiLabel>()->text =
            game::word_text(*g.world, cause);
        g.expect_fits("connection error " + std::to_string(int(cause)));
    }
}

INSTANTIATE_TEST_SUITE_P(WordTables, LayoutTable, ::testing::Values("en", "ru"));

// The check itself: a button over a text, one off the screen, tiny text and a small button are all caught.
TEST(LayoutCheck, FindsOverlapsOffScreenTinyTextAndSmallTargets)
{
    const Rect screen{0, 0, 1280, 720};
    auto widget = [&](const char* path, Rect r, bool interactive, const char* text = "", float px = 0) {
        test::UiWidget w;
        w.path = path;
        w.rect = r;
        w.clip = screen;
        w.interactive = interactive;
        w.text = text;
        w.text_pixels = px;
        return w;
    };
    test::UiWidget scrim = widget("dialog", screen, false);
    scrim.blocker = true;
    test::UiWidget scrolled = widget("list/row", {10, 800, 100, 100}, true);
    scrolled.clip = {0, 0, 1280, 300};
    test::UiRules rules{{1280, 720}, 12, 86};
    struct Case
    {
        const char* name;
        std::vector<test::UiWidget> widgets;
        const char* fault;
    };
    const Case cases[] = {
        {"fits", {widget("a", {10, 10, 100, 100}, true), widget("a/label", {10, 10, 100, 100}, false, "OK", 20)},
         nullptr},
        {"overlap", {widget("a", {10, 10, 100, 100}, true), widget("b", {90, 90, 100, 100}, true)}, "overlap"},
        {"off screen", {widget("a", {1200, 10, 100, 100}, true)}, "leaves the screen"},
        {"tiny text", {widget("t", {10, 10, 200, 40}, false, "hello", 9)}, "below"},
        {"small button", {widget("a", {10, 10, 60, 60}, true)}, "too small"},
        {"text taller than its box", {widget("t", {10, 10, 60, 20}, false, "a long caption", 20)}, "needs"},
        {"word wider than its box", {widget("t", {10, 10, 40, 200}, false, "unbreakable", 20)}, "a word of"},
        {"scrim hides what is under it",
         {widget("hud", {10, 10, 100, 100}, true), scrim, widget("dialog/ok", {50, 50, 100, 100}, true)}, nullptr},
        {"scrolled away", {scrolled}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto faults = test::layout_faults(c.widgets, rules, font());
        if (!c.fault)
            EXPECT_TRUE(faults.empty()) << faults.front();
        else
        {
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
        }
    }
}

// The minimum comes from the style file: in pixels on a small screen, as a share of the short side on a big one.
TEST(LayoutCheck, TheTextMinimumFollowsTheShortSide)
{
    Game g("en");
    g.world->ui().set_screen_size(640, 360);
    EXPECT_FLOAT_EQ(g.world->ui().min_text_pixels(), 12);
    EXPECT_FLOAT_EQ(g.world->ui().text_pixels(18, 0.5f), 12);
    g.world->ui().set_screen_size(3840, 2160);
    EXPECT_FLOAT_EQ(g.world->ui().min_text_pixels(), 0.02f * 2160);
    EXPECT_FLOAT_EQ(g.world->ui().text_pixels(18, 3), 54);
    // 48 dp with the short side taken as 400 dp.
    EXPECT_NEAR(g.world->ui().min_touch_pixels(), 48 * 2160 / 400.0f, 1e-3);
}

} // namespace
