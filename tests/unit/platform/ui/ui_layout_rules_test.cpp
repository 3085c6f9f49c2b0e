// The layout rules that make one set of windows fit every screen: the scale from the short side, a stretched
// rectangle's largest size, the portrait placement, and the readable minimums the style file states.
#include "platform/ui.h"
#include "platform/world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

namespace platform
{
namespace
{

const char* scene = R"({"objects": [{"name": "ui", "components": [
    {"type": "canvas", "reference_resolution": [1280, 720], "scale": "short_side"}, {"type": "ui_theme"}],
  "children": [
    {"name": "panel", "components": [{"type": "rect", "anchor_min": [0, 0], "anchor_max": [1, 1],
                                      "size": [-48, -48], "max_size": [1000, 0]}]},
    {"name": "sheet", "components": [{"type": "rect", "anchor": [0, 0.5], "pivot": [0, 0.5], "position": [24, 0],
                                      "size": [400, 600],
                                      "portrait": {"anchor_min": [0, 0], "anchor_max": [1, 0], "pivot": [0.5, 0],
                                                   "position": [0, 0], "size": [-48, 600]}}]}]}]})";

TEST(UiLayoutRules, OneLayoutFollowsEveryScreenShape)
{
    test::TempFolder dir;
    dir.write("ui/style.json", R"({"readable": {"min_text_px": 12, "min_text_share": 0.02, "touch_target_dp": 48,
                                                "short_side_dp": 400}})");
    dir.write("scenes/menu.json", scene);
    auto world = test::make_engine_world(dir.path());
    ASSERT_TRUE(world->load_scene_now("menu").ok());
    ASSERT_FALSE(world->content_error());
    struct Case
    {
        const char* name;
        int w, h;
        float scale;
        Rect panel, sheet;
        float min_text, min_touch;
    };
    const Case cases[] = {
        // Landscape: the panel stops at 1000 units and stays centred; the sheet is a column on the left.
        {"1280x720", 1280, 720, 1, {140, 24, 1000, 672}, {24, 60, 400, 600}, 14.4f, 86.4f},
        {"2400x1080", 2400, 1080, 1.5f, {450, 36, 1500, 1008}, {36, 90, 600, 900}, 21.6f, 129.6f},
        // Small: the text minimum in pixels takes over from the share of the short side.
        {"640x360", 640, 360, 0.5f, {70, 12, 500, 336}, {12, 30, 200, 300}, 12, 43.2f},
        // Portrait: the scale still comes from the short side, and the sheet runs along the bottom.
        {"720x1280", 720, 1280, 1, {24, 24, 672, 1232}, {24, 0, 672, 600}, 14.4f, 86.4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        world->ui().set_screen_size(c.w, c.h);
        world->ui().layout();
        const UiRect* panel = world->find("ui/panel")->get_component<UiRect>();
        const UiRect* sheet = world->find("ui/sheet")->get_component<UiRect>();
        EXPECT_FLOAT_EQ(panel->scale(), c.scale);
        for (auto [got, want] : {std::pair{panel->screen_rect(), c.panel}, std::pair{sheet->screen_rect(), c.sheet}})
        {
            EXPECT_NEAR(got.x, want.x, 1e-3);
            EXPECT_NEAR(got.y, want.y, 1e-3);
            EXPECT_NEAR(got.w, want.w, 1e-3);
            EXPECT_NEAR(got.h, want.h, 1e-3);
        }
        EXPECT_NEAR(world->ui().min_text_pixels(), c.min_text, 1e-3);
        EXPECT_NEAR(world->ui().text_pixels(40, c.scale), std::max(40 * c.scale, c.min_text), 1e-3);
        EXPECT_NEAR(world->ui().min_touch_pixels(), c.min_touch, 1e-3);
    }
}

} // namespace
} // namespace platform
