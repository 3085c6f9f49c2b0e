// The loading splash frame by frame from the start to the usable menu, as the presenter hands it to the renderer:
// its texts fade with its backdrop, nothing shows the renderer's empty sky meanwhile, and the fade lasts its second
// whatever the frame rate.
#include "core/main_menu.h"
#include "support/game_test_world.h"

#include "platform/host/present.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <cmath>
#include <gtest/gtest.h>
#include <variant>

namespace
{

using namespace platform;

bool same_rgb(Color a, Color b)
{
    return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f && std::abs(a.b - b.b) < 0.02f;
}

struct SplashFrame
{
    /// The splash backdrop's alpha; 0 when it was not drawn.
    float backdrop = 0;
    /// Alphas of the splash's two texts ("ARENA", "Loading..."); 0 when not drawn.
    float caption = 0, tagline = 0;
    /// The share of the screen where the renderer's own empty sky shows through.
    float bare_sky = 0;
};

bool same_rect(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

/// `caption` and `tagline` are the splash's text objects: the menu has an "ARENA" of its own.
SplashFrame look(World& w, RenderFrame& frame, const SceneObject& caption, const SceneObject& tagline)
{
    const Rect& caption_rect = caption.get_component<UiRect>()->screen_rect();
    const Rect& tagline_rect = tagline.get_component<UiRect>()->screen_rect();
    SplashFrame s;
    Vec2 screen = w.ui().screen_size();
    for (const UiElement& e : frame.ui)
    {
        if (const auto* q = std::get_if<UiQuad>(&e))
        {
            if (q->rect.x <= 0 && q->rect.y <= 0 && q->rect.w >= screen.x && q->rect.h >= screen.y)
                s.backdrop = q->color.a;
        }
        else if (const auto* t = std::get_if<UiText>(&e))
        {
            if (same_rect(t->rect, caption_rect))
                s.caption = t->color.a;
            else if (same_rect(t->rect, tagline_rect))
                s.tagline = t->color.a;
        }
    }
    // Until a camera draws a level, the screen is the sky with the interface over it.
    if (same_rgb(frame.sky, RenderFrame{}.sky) && frame.meshes.empty())
        s.bare_sky = 1 - s.backdrop;
    return s;
}

TEST(Splash, FromTheStartToTheMenuItsTextsFadeWithTheBackdropAndTheEmptySkyNeverShows)
{
    auto w = test::make_world();
    ASSERT_TRUE(w->load_scene_now("init").ok());
    auto* menu = w->find_component<game::main_menu>();
    ASSERT_NE(menu, nullptr);
    const SceneObject* splash = menu->loading_splash.get();
    const SceneObject& caption = *splash->find_child("caption");
    const SceneObject& tagline = *splash->find_child("tagline");

    ScenePresenter presenter;
    RenderFrame frame;
    bool in_menu = false;
    int frames = 0, faded_out_at = -1;
    for (; frames < 400 && faded_out_at < 0; ++frames)
    {
        if (frames > 0)
            test::pump(*w, 1, 1.0f / 60.0f);
        presenter.build(*w, frame, nullptr, nullptr);
        SplashFrame s = look(*w, frame, caption, tagline);
        SCOPED_TRACE("frame " + std::to_string(frames) + " in " + w->scene_name());
        EXPECT_LT(s.bare_sky, 0.03f);
        EXPECT_NEAR(s.caption, s.backdrop, 1e-4f) << "the title fades with the backdrop";
        EXPECT_NEAR(s.tagline, s.backdrop, 1e-4f) << "the tagline fades with the backdrop";
        in_menu = in_menu || w->scene_name() == "lobby";
        if (in_menu && s.backdrop == 0)
            faded_out_at = frames;
    }
    ASSERT_GT(faded_out_at, 0) << "the menu came out from under the splash";
    // A second in, a second out, at 60 frames a second.
    EXPECT_NEAR(faded_out_at, 120, 3);
}

TEST(Splash, TheFadeLastsItsSecondAtAnyFrameRate)
{
    for (float dt : {1.0f / 144.0f, 1.0f / 30.0f, 0.1f, 0.25f})
    {
        SCOPED_TRACE("frames of " + std::to_string(dt) + " s");
        auto w = test::make_world();
        ASSERT_TRUE(w->load_scene_now("init").ok());
        auto* menu = w->find_component<game::main_menu>();
        UiImage* backdrop = menu->loading_splash->get_component<UiImage>();
        float half_way = -1;
        int frames = 0;
        while (w->scene_name() != "lobby" && frames < 1000)
        {
            test::pump(*w, 1, dt);
            ++frames;
            if (half_way < 0 && float(frames) * dt >= 0.5f)
                half_way = backdrop->color.a;
        }
        // The load follows the 25th wait: the first frame whose time reaches 1 s.
        EXPECT_EQ(frames, int(std::ceil(1.0f / dt - 1e-3f)));
        // Step k shows k x 0.04 from (k - 1) x 0.04 s on.
        float at = float(int(std::ceil(0.5f / dt - 1e-3f))) * dt;
        EXPECT_NEAR(half_way, std::min(1.0f, 0.04f * std::floor(at / 0.04f + 1e-3f) + 0.04f), 1e-4f);
    }
}

} // namespace
