// The small utilities: timed removal, random sound, screenshots, frame rate.
#include "hud/utilities.h"
#include "support/character_world.h"
#include "support/game_test_world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include "platform/internal/world_access.h"
#include "platform/animation.h"
#include "platform/assets.h"
#include "platform/audio.h"
#include "platform/audio_components.h"
#include "platform/storage.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

using namespace platform;
using test::pump;

TEST(TimeDestroy, RemovesItsObjectAfterItsTime)
{
    auto w = test::make_world();
    SceneObject& o = w->create_object("spark");
    o.add_component<game::time_destroy>();
    Ref<SceneObject> ref = o;
    // Brackets the default lifetime from both sides: after 49 steps of 0.02 s (0.98 s) the object
    // is alive, after 51 steps (1.02 s) it is gone.
    pump(*w, 49);
    EXPECT_TRUE(ref);
    pump(*w, 2);
    EXPECT_FALSE(ref);
}

TEST(RandomSound, PlaysOneOfItsClipsOnceAndNothingWithoutClips)
{
    auto w = test::make_world();
    // The clips are given as data and the audio source is listed before the random_sound that
    // plays through it.
    auto parsed = w->assets().parse(R"({"name": "boom", "components": [{"type": "audio_source"},
        {"type": "random_sound", "clips": ["death_1", "death_2"]}]})",
                                    "boom.json", false);
    ASSERT_TRUE(parsed.ok());
    auto made = w->instantiate(*parsed.value(), {}, {});
    ASSERT_TRUE(made.ok());
    auto* src = made.value()->get_component<AudioSource>();
    // No step has run, so the sound must start while the object is being instantiated. The choice
    // is random, so either clip is accepted, but exactly one must have started.
    auto shots = w->audio().recent_one_shots(src->id());
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(shots[0].clip == "death_1" || shots[0].clip == "death_2");

    SceneObject& quiet = w->create_object("quiet");
    auto& q = quiet.add_component<AudioSource>();
    quiet.add_component<game::random_sound>();
    EXPECT_EQ(w->audio().one_shots_started(q.id()), 0u);
}

// Each case runs as many steps as its rate, each 1/fps long, so one second of frames passes: 25
// steps of 0.04 s read "25.00". The three rates also cover the three colours, green, yellow and
// red.
TEST(FpsCounter, ShowsTheMeanRateWithTwoDecimalsInItsColour)
{
    struct Case
    {
        const char* name;
        float fps;
        const char* text;
        Color colour;
    };
    const Case cases[] = {{"steady 60", 60, "FPS: 60.00", {0, 1, 0, 1}},
                          {"steady 25", 25, "FPS: 25.00", {1, 0.92f, 0.016f, 1}},
                          {"steady 15", 15, "FPS: 15.00", {1, 0, 0, 1}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = test::make_world();
        SceneObject& o = w->create_object("fps");
        auto& label = o.add_component<UiLabel>();
        o.add_component<game::fps_counter>();
        pump(*w, int(c.fps), 1.0f / c.fps);
        EXPECT_EQ(label.text, c.text);
        EXPECT_EQ(label.color, c.colour);
    }
}

TEST(FpsCounter, APausedGameStillShowsItsFrameRate)
{
    auto w = test::make_world();
    // With a time scale of 0 the game time stands still, so the counter must measure real frame
    // time; otherwise it would never reach a reading.
    w->time().set_time_scale(0);
    SceneObject& o = w->create_object("fps");
    auto& label = o.add_component<UiLabel>();
    o.add_component<game::fps_counter>();
    pump(*w, 40, 1.0f / 40);
    EXPECT_EQ(label.text, "FPS: 40.00");
}

TEST(Screehoter, WithoutAWindowQLogsAndCapturesNothing)
{
    auto w = test::make_world();
    w->create_object("keys").add_component<game::screehoter>();
    // Attached before the step, so that the message logged during it is caught.
    test::LogCapture log(*w);
    // The frame is opened before the key goes down, so the press belongs to the frame that the
    // step then handles.
    w->input().begin_frame();
    w->input().press_key(Key::q);
    w->step(0.02f);
    EXPECT_TRUE(log.contains("nothing to capture"));
}

TEST(Screehoter, QCapturesToAFreshNumberedFileInTheDataFolder)
{
    test::TempFolder dir;
    auto w = test::make_world();
    const std::map<std::string, std::string> no_environment;
    // The screenshot folder lies under the storage's data folder, so a temporary one keeps the
    // files out of the real data; the empty environment keeps the machine's variables out.
    auto storage = Storage::open({.data_dir = dir.path(), .env = &no_environment}, w->log());
    ASSERT_TRUE(storage.ok());
    w->set_storage(std::make_unique<Storage>(std::move(storage.value())));
    std::vector<std::string> captured;
    // Stands in for a window: it records the path asked for, writes a small file there and reports
    // success, so the test can see the chosen name without drawing anything.
    platform::WorldAccess::set_screen_capture(*w, [&](const std::string& path) -> Status {
        captured.push_back(path);
        std::ofstream(path) << "png";
        return Ok{};
    });
    // Every number but one is taken: the capture must find that one rather than overwrite.
    std::filesystem::create_directories(dir.path() + "/screenshots");
    // Leaves 517 as the only free number from 1 to 998, so a capture that picked a number without
    // looking at the folder would almost surely hit a taken one.
    for (int n = 1; n <= 998; ++n)
        if (n != 517)
            std::ofstream(dir.path() + "/screenshots/screen" + std::to_string(n) + ".png") << "old";
    w->create_object("keys").add_component<game::screehoter>();
    w->input().begin_frame();
    w->input().press_key(Key::q);
    w->step(0.02f);
    // One key press must give one capture, and the next line then checks both the folder and the
    // number.
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0], dir.path() + "/screenshots/screen517.png");
}

} // namespace
