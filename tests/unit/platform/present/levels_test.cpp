// The menu stage as data: it has its camera, light and character. (The room levels hold the game's pickup points,
// so their data is checked with the game's tests.)
#include "platform/nav.h"
#include "platform/host/present.h"
#include "platform/render_components.h"
#include "platform/world.h"
#include "support/test_world.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace platform
{
namespace
{

std::unique_ptr<World> load(const char* scene)
{
    auto w = test::make_engine_world();
    Status s = w->load_scene_now(scene);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().text());
    EXPECT_FALSE(w->content_error().has_value());
    return w;
}

TEST(Levels, TheMenuStageHasItsCameraLightAndCharacter)
{
    auto w = load("lobby");
    SceneObject* character = w->find_with_tag("Player");
    ASSERT_NE(character, nullptr);
    ASSERT_NE(w->find_component<CameraComponent>(), nullptr);
    ASSERT_NE(w->find_component<LightComponent>(), nullptr);

    ScenePresenter presenter;
    RenderFrame frame;
    test::pump(*w, 1);
    presenter.build(*w, frame, nullptr, nullptr);
    EXPECT_FALSE(presenter.used_fallback_view());
    ScreenPoint p = frame.camera.world_to_screen(character->position() + Vec3{0, 1, 0});
    ASSERT_TRUE(p.in_front);
    EXPECT_GT(p.screen.x, frame.camera.viewport.x * 0.2f);
    EXPECT_LT(p.screen.x, frame.camera.viewport.x * 0.8f);
    EXPECT_GT(p.screen.y, frame.camera.viewport.y * 0.2f);
    EXPECT_LT(p.screen.y, frame.camera.viewport.y * 0.8f);
}

} // namespace
} // namespace platform
