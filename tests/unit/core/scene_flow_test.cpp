// The controller's scene flow: creation, the splash fade, the respawn countdown and which scenes join a room.
#include "core/main_menu.h"
#include "setup/game_world.h"
#include "support/game_test_world.h"
#include "support/temp_folder.h"

#include "platform/engine.h"
#include "platform/net_client.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace platform;
using game::LevelRoom;
using game::main_menu;

namespace
{

// Steps the menu controller through scene loads in a simulated world and checks its windows,
// fades, room joins and respawn wait. Game loads "init", which already starts the splash fade, and
// the tests then advance time by pumping frames of a chosen length, so timing is checked by
// counting frames. Tests that are not about that first fade often pump 100 frames to get past it.
// Several set state, timer or temp_room on the controller directly, to reach one situation without
// playing up to it.
std::string read_asset(const std::string& relative)
{
    // A file that cannot be opened yields an empty string, which the search for the text to
    // replace then reports.
    std::ifstream in(test::assets_dir() + "/" + relative);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Game
{
    std::unique_ptr<World> world = test::make_world();
    main_menu* menu = nullptr;
    std::vector<std::string> loads;

    Game()
    {
        EXPECT_TRUE(world->load_scene_now("init").ok());
        // The tests keep using this pointer after other scenes have loaded, so the controller has
        // to outlive the scene that created it.
        menu = world->find_component<main_menu>();
    }
    UiImage* splash_image() { return menu->loading_splash->get_component<UiImage>(); }
};

} // namespace

TEST(MainMenu, CreationFindsEveryWindowAndSwitchesTheSplashOn)
{
    Game g;
    ASSERT_TRUE(g.menu);
    EXPECT_FALSE(g.world->content_error());
    EXPECT_EQ(g.menu->state, "lobby");
    EXPECT_EQ(g.menu->respawn_time, 3.0f);
    EXPECT_EQ(g.menu->chat_time_clear, 2.0f);
    EXPECT_EQ(g.menu->my_player->health, 10);
    EXPECT_EQ(g.menu->rooms.size(), 3u);
    EXPECT_TRUE(g.menu->loading_splash->active_self());
    EXPECT_EQ(g.menu->weapons_scrool->path(), "main_menu/weapons/scroll/cards");
    EXPECT_EQ(g.menu->get_start_weapon_get->path(), "main_menu/rooms_list/start_weapon/ico/get");
    EXPECT_EQ(g.menu->chat_input->object().path(), "main_menu/game_window/chat/input");
    // The sizes are fatal checks because the loop below indexes both lists. Each bullet text must
    // belong to the button at the same index, or the counts would show on the wrong weapon.
    ASSERT_EQ(g.menu->weapons_buttons.size(), 4u);
    ASSERT_EQ(g.menu->weapon_buttons_bullets_texts.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(&g.menu->weapon_buttons_bullets_texts[i]->object(), g.menu->weapons_buttons[i]->find_child("bn"));
}

TEST(MainMenu, MissingChildPathIsAContentErrorNamingIt)
{
    test::TempFolder dir;
    std::string init = read_asset("scenes/init.json");
    // The quotes are part of the search, so only the whole name matches. With them it is 8
    // characters long, the length replaced below.
    std::size_t at = init.find("\"exit_q\"");
    ASSERT_NE(at, std::string::npos);
    init.replace(at, 8, "\"exit_z\"");
    dir.write("scenes/init.json", init);
    // Without the recursive option this copies only the files directly inside the folder, so
    // anything in a subfolder would be absent from the temporary assets.
    std::filesystem::copy(test::assets_dir() + "/templates", dir.path() + "/templates");
    std::filesystem::copy(test::assets_dir() + "/ui", dir.path() + "/ui");
    auto gw = game::make_game_world(WorldDef{.assets_dir = dir.path()});
    gw->log().set_level(LogLevel::error);
    // A missing child does not fail the load; it is recorded as a content error, with the path
    // that was looked up and the scene file it belongs to.
    ASSERT_TRUE(gw->load_scene_now("init").ok());
    ASSERT_TRUE(gw->content_error());
    EXPECT_EQ(gw->content_error()->path, "main_menu/exit_q");
    EXPECT_NE(gw->content_error()->where.find("init.json"), std::string::npos);
}

TEST(MainMenu, FadeInWithOneImageStepsAlphaEvery004SecondsThenLoadsLobby)
{
    Game g;
    UiImage* img = g.splash_image();
    ASSERT_TRUE(img);
    // The fade takes its first step while the scene loads, so 0.04 is read before any frame has
    // run.
    std::vector<float> alphas{img->color.a};
    // A frame as long as the wait gives one step per frame: 24 frames after the first reading make
    // 25 values, from 0.04 up to 1.
    for (int i = 0; i < 24; ++i)
    {
        test::pump(*g.world, 1, 0.04f);
        alphas.push_back(img->color.a);
    }
    for (int i = 0; i < 25; ++i)
        EXPECT_NEAR(alphas[std::size_t(i)], 0.04f * float(i + 1), 1e-5f) << "step " << i;
    // The splash is already opaque here, but the wait after the last step still has to pass before
    // the scene changes.
    EXPECT_EQ(g.world->scene_name(), "init");
    test::pump(*g.world, 1, 0.04f);
    EXPECT_EQ(g.world->scene_name(), "lobby") << "the load follows the 25th wait";

    // Arriving in "lobby" fades out: 0.96 down to 0.
    std::vector<float> out;
    Ref<UiImage> splash(g.splash_image());
    // The first step down happens on arrival, so the first value is 0.96 and not 1; 24 more steps
    // bring it to 0.
    out.push_back(splash->color.a);
    for (int i = 0; i < 24; ++i)
    {
        test::pump(*g.world, 1, 0.04f);
        out.push_back(splash->color.a);
    }
    for (int i = 0; i < 25; ++i)
        EXPECT_NEAR(out[std::size_t(i)], 0.96f - 0.04f * float(i), 1e-5f) << "step " << i;
    test::pump(*g.world, 30, 0.04f);
    EXPECT_EQ(g.world->scene_name(), "lobby") << "a fade out loads nothing";
}

TEST(MainMenu, FadeWithSeveralImagesSharesOneAccumulatorAndWaitsAfterEach)
{
    Game g;
    // A second image under the splash joins the next fade.
    SceneObject& extra = g.world->create_object("extra", g.menu->loading_splash.get());
    extra.add_component<UiRect>();
    UiImage& second = extra.add_component<UiImage>();
    UiImage* first = g.splash_image();
    // Stops the fade begun by loading "init", which would otherwise step the same images and upset
    // the count of tasks.
    g.menu->stop_all_tasks();
    g.menu->LoadLevel("", true);
    // Image 1 got 0.04, then a wait; image 2 gets 0.08 after one frame, image 1 gets 0.12 after the next...
    EXPECT_NEAR(first->color.a, 0.04f, 1e-5f);
    test::pump(*g.world, 1, 0.04f);
    EXPECT_NEAR(second.color.a, 0.08f, 1e-5f);
    test::pump(*g.world, 1, 0.04f);
    EXPECT_NEAR(first->color.a, 0.12f, 1e-5f);
    // The accumulator passes 1 half way; colours stay within 0..1.
    test::pump(*g.world, 30, 0.04f);
    EXPECT_EQ(first->color.a, 1.0f);
    EXPECT_EQ(second.color.a, 1.0f);
    // One image needs 25 steps of 0.04. Two images taking turns wait 50 times, and 32 of those
    // waits have passed by now.
    EXPECT_EQ(g.menu->task_count(), 1u) << "50 waits in all, not 25";
    // These 18 frames use up the rest of the 50 waits, after which the task must have ended.
    test::pump(*g.world, 18, 0.04f);
    EXPECT_EQ(g.menu->task_count(), 0u);
}

TEST(MainMenu, LoadingInitStartsExactlyOneFadeThatEndsInLobby)
{
    Game g;
    EXPECT_EQ(g.menu->task_count(), 1u);
    int lobby_loads = 0;
    // Counts arrivals in "lobby" by adding the comparison as 0 or 1, so a second load of the same
    // scene would show as 2.
    g.world->on_scene_loaded(*g.menu, [&](const std::string& s) { lobby_loads += s == "lobby"; });
    // Two simulated seconds: the fade in takes one, so the rest covers the arrival and leaves time
    // for an unwanted second load to appear.
    test::pump(*g.world, 100, 0.02f);
    EXPECT_EQ(g.world->scene_name(), "lobby");
    EXPECT_EQ(lobby_loads, 1);
    EXPECT_TRUE(g.menu->lobby_window->active_self());
    EXPECT_TRUE(g.menu->money_root->active_self());
    ASSERT_TRUE(g.menu->menu_character);
    EXPECT_EQ(g.menu->menu_character->tag(), "Player");
}

TEST(MainMenu, ArrivingInLobbyClearsTempRoomSoNothingJoins)
{
    Game g;
    test::pump(*g.world, 100);
    auto left_over = std::make_shared<LevelRoom>();
    // The record is named after the scene about to load, so the names match and only the clearing
    // of temp_room keeps the controller from joining.
    left_over->name = "lobby";
    g.menu->temp_room = left_over;
    g.world->load_scene("lobby");
    test::pump(*g.world, 1);
    EXPECT_FALSE(g.menu->temp_room);
    EXPECT_EQ(g.world->net().state(), ClientState::disconnected);
    EXPECT_FALSE(g.menu->game_main_window->active_self());
}

TEST(MainMenu, LevelWhoseNameDiffersFromTempRoomJoinsNothing)
{
    Game g;
    test::pump(*g.world, 100);
    auto room = std::make_shared<LevelRoom>();
    // A room is chosen, but the scene that loads has another name; joining depends on the two
    // being equal.
    room->name = "warehouse";
    g.menu->temp_room = room;
    g.world->load_scene("tutorial");
    test::pump(*g.world, 2);
    EXPECT_EQ(g.world->scene_name(), "tutorial");
    EXPECT_NE(g.world->net().state(), ClientState::joining);
    EXPECT_FALSE(g.world->net().in_room());
    EXPECT_TRUE(g.menu->spawn_points.empty());
}

TEST(MainMenu, PracticeLevelJoinsItsOfflineRoomAndFindsSpawnPoints)
{
    Game g;
    test::pump(*g.world, 100);
    g.menu->GoToTutorial();
    EXPECT_TRUE(g.world->net().offline_mode());
    EXPECT_FALSE(g.menu->lobby_window->active_self());
    ASSERT_TRUE(test::pump_until(*g.world, [&] { return g.world->scene_name() == "tutorial"; }));
    // The join and the search for spawn points follow the scene load, so two more frames pass
    // before they are checked.
    test::pump(*g.world, 2);
    EXPECT_TRUE(g.world->net().in_room());
    EXPECT_EQ(g.world->net().local_member(), 1);
    EXPECT_TRUE(g.world->net().is_master());
    std::vector<SceneObject*> tagged;
    g.world->find_all_with_tag("SP", tagged);
    // Guards the comparison below, which would also hold if the scene had no tagged object and the
    // controller had found none.
    EXPECT_FALSE(tagged.empty());
    EXPECT_EQ(g.menu->spawn_points.size(), tagged.size());
    EXPECT_TRUE(g.menu->wait_respawn_window->active_self());
    EXPECT_TRUE(g.menu->game_main_window->active_self());
    EXPECT_FALSE(g.menu->killer_name_window->active_self());
}

TEST(MainMenu, TimerReachesItsLengthOnTheFirstFrameTheSumDoes)
{
    Game g;
    g.menu->timer = 0;
    float sum = 0;
    int expected = 0;
    // Adds up the same floats in the same way as the countdown is expected to. 0.02f is not exact,
    // so the sum may reach 3 a frame away from the 150 that plain division gives.
    while (true)
    {
        ++expected;
        sum += 0.02f;
        if (3.0f <= sum)
            break;
    }
    // Set without entering a level, so only the countdown itself is under test.
    g.menu->state = "wait_respawn";
    int frames = 0;
    // The limit of 1000 frames keeps a countdown that never ends from hanging the test.
    while (g.menu->state == "wait_respawn" && frames < 1000)
    {
        test::pump(*g.world, 1, 0.02f);
        ++frames;
    }
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(g.menu->state, "game");
    EXPECT_EQ(g.menu->timer, 0.0f) << "the next countdown starts from 0";
    EXPECT_FALSE(g.menu->wait_respawn_window->active_self());
    EXPECT_TRUE(g.menu->player_controlls_window->active_self());
}

TEST(MainMenu, ExitDialogShowsHidesAndLeavingReturnsToLobby)
{
    Game g;
    test::pump(*g.world, 100);
    g.menu->GoToTutorial();
    ASSERT_TRUE(test::pump_until(*g.world, [&] { return g.world->net().in_room(); }));
    g.menu->ExitFromGame();
    EXPECT_TRUE(g.menu->exit_from_game_window->active_self());
    g.menu->ExitFromGameNo();
    EXPECT_FALSE(g.menu->exit_from_game_window->active_self());
    g.menu->ExitFromGameYes();
    // One frame is enough for the disconnect to be handled; the return to the lobby takes longer
    // and is awaited below.
    test::pump(*g.world, 1);
    EXPECT_EQ(g.menu->state, "null");
    EXPECT_FALSE(g.menu->connect_error->active_self()) << "leaving on purpose shows no error";
    EXPECT_FALSE(g.world->net().offline_mode()) << "leaving the practice level leaves offline mode";
    ASSERT_TRUE(test::pump_until(*g.world, [&] { return g.world->scene_name() == "lobby"; }));
}

TEST(MainMenu, TheWaitCountsItsWholeSecondsDownAtTheEntryAndAfterADeath)
{
    Game g;
    test::pump(*g.world, 100);
    g.menu->GoToTutorial();
    ASSERT_TRUE(test::pump_until(*g.world, [&] { return g.menu->state == "wait_respawn"; }));
    // The text each frame of the wait, as runs of the same text: three, two, one, a second each, then blank.
    auto countdown = [&] {
        std::vector<std::pair<std::string, int>> runs;
        // Each pass notes the text before it pumps, so the first frame of the wait is counted. The
        // limit of ten runs stops the loop if the text keeps changing.
        while (g.menu->state == "wait_respawn" && runs.size() < 10)
        {
            EXPECT_TRUE(g.menu->wait_respawn_window->active_self());
            const std::string& text = g.menu->respawn_seconds->text;
            if (runs.empty() || runs.back().first != text)
                runs.emplace_back(text, 0);
            ++runs.back().second;
            test::pump(*g.world, 1, 0.02f);
        }
        return runs;
    };
    // Returns nothing so that it can use a fatal check, which protects the three indexed reads. A
    // failure there leaves this lambda, not the whole test.
    auto expect_three_seconds = [](const std::vector<std::pair<std::string, int>>& runs) {
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0].first, "3");
        EXPECT_EQ(runs[1].first, "2");
        EXPECT_EQ(runs[2].first, "1");
        for (const auto& [text, frames] : runs)
            EXPECT_NEAR(frames, 50, 1) << "\"" << text << "\" lasts a second at 50 frames a second";
    };
    expect_three_seconds(countdown());
    EXPECT_EQ(g.menu->respawn_seconds->text, "") << "no number left over once the character is in";

    SceneObject* body = g.menu->my_player->obj.get();
    ASSERT_NE(body, nullptr);
    // Reports the player's own death directly; the controller must go back to waiting and count
    // the same three seconds as on entry.
    g.menu->IAmDead(-1, false, g.menu->my_player->net_id, body->position());
    expect_three_seconds(countdown());

    // A wait cut short (the room left in the middle of it) leaves no number behind for the next room's window.
    body = g.menu->my_player->obj.get();
    ASSERT_NE(body, nullptr);
    g.menu->IAmDead(-1, false, g.menu->my_player->net_id, body->position());
    // Ten frames are 0.2 s, still inside the first second, so the text is "3" when the wait is
    // broken off.
    test::pump(*g.world, 10, 0.02f);
    EXPECT_EQ(g.menu->respawn_seconds->text, "3");
    // Leaves the wait without letting it run out, so the text has to be cleared on the change of
    // state and not only at the end of the countdown.
    g.menu->state = "null";
    test::pump(*g.world, 1, 0.02f);
    EXPECT_EQ(g.menu->respawn_seconds->text, "");
}
