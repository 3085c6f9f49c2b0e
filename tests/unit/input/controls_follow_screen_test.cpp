// W and D move the local character up and to the right of the screen in every level, seen through the level's
// camera where the character spawns and again once the follow camera has arrived behind it.
#include "core/main_menu.h"
#include "core/records.h"
#include "support/game_test_world.h"
#include "support/practice_level.h"

#include "platform/camera.h"
#include "platform/input.h"
#include "platform/render_components.h"
#include "platform/world.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{

using namespace platform;

const char* const levels[] = {"tutorial", "warehouse", "courtyard", "rooftops"};

/// The screen direction (pixels, y up) in which the character moved while `key` was held, seen by the drawn camera.
Vec2 screen_move(World& w, game::player_controller& me, Key key)
{
    const CameraComponent* cam = w.find_component<CameraComponent>();
    if (!cam)
        return {};
    Camera view = view_of(*cam, {1280, 720});
    Vec3 from = me.object().position();
    for (int i = 0; i < 20; ++i)
    {
        w.input().begin_frame();
        w.input().press_key(key);
        w.step(0.02f);
    }
    w.input().begin_frame();
    w.input().release_key(key);
    w.step(0.02f);
    // The axes glide back to rest; the next key starts from a character standing still.
    for (int i = 0; i < 40; ++i)
    {
        w.input().begin_frame();
        w.step(0.02f);
    }
    Vec3 to = me.object().position();
    EXPECT_GT(length(Vec3{to.x - from.x, 0, to.z - from.z}), 0.3f) << "the character walked";
    ScreenPoint a = view.world_to_screen(from), b = view.world_to_screen(to);
    return {b.screen.x - a.screen.x, b.screen.y - a.screen.y};
}

/// `cos_min` is how close to `want` the move must be: a sideways move stays level on the screen whatever the
/// perspective, while a move into the screen leans towards the vanishing point when the character is off centre.
void expect_along(Vec2 moved, Vec2 want, float cos_min, const char* what)
{
    float len = std::sqrt(moved.x * moved.x + moved.y * moved.y);
    ASSERT_GT(len, 1.0f) << what << " moved nothing on the screen";
    EXPECT_GT((moved.x * want.x + moved.y * want.y) / len, cos_min)
        << what << " moved by (" << moved.x << ", " << moved.y << ") pixels on the screen";
}

constexpr float sideways = 0.996f; // about 5 degrees
constexpr float forward = 0.71f; // 45 degrees

TEST(ControlsFollowTheScreen, WMovesUpAndDMovesRightAtEveryLevelsCameras)
{
    for (const char* level : levels)
    {
        SCOPED_TRACE(level);
        auto w = test::make_world();
        ASSERT_TRUE(w->load_scene_now("init").ok());
        test::pump(*w, 120);
        auto* menu = w->find_component<game::main_menu>();
        ASSERT_NE(menu, nullptr);
        w->net().set_offline_mode(true);
        auto room = std::make_shared<game::LevelRoom>();
        room->name = level;
        menu->LoadLevelFromRoom(room);
        ASSERT_TRUE(test::pump_until(*w, [&] { return test::local_player(*w) != nullptr; }, 60 * 20));
        game::player_controller& me = *test::local_player(*w);

        // Just spawned: the level's camera still stands where the designer put it.
        expect_along(screen_move(*w, me, Key::w), {0, 1}, forward, "W at the level's camera");
        expect_along(screen_move(*w, me, Key::d), {1, 0}, sideways, "D at the level's camera");
        test::pump(*w, 300);
        expect_along(screen_move(*w, me, Key::a), {-1, 0}, sideways, "A behind the character");
        expect_along(screen_move(*w, me, Key::w), {0, 1}, forward, "W behind the character");
    }
}

} // namespace
