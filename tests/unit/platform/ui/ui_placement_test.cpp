// Reading one rectangle places it and its parents only: what it reads must be what a full layout gives, it must
// follow every change of its own or its parents' placement and of the screen, and headless frames that read a
// rectangle lay out nothing else.
#include "platform/ui.h"
#include "platform/world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

namespace platform
{
namespace
{

const char* scene = R"({"objects": [{"name": "ui", "components": [{"type": "canvas"}],
  "children": [
    {"name": "infos", "components": [{"type": "rect", "anchor_min": [0, 0], "anchor_max": [1, 1], "size": [-40, -40]}],
     "children": [
       {"name": "label", "components": [{"type": "rect", "position": [10, 20], "size": [120, 30]}],
        "children": [{"name": "bar", "components": [{"type": "rect", "anchor_min": [0, 0], "anchor_max": [1, 0],
                                                     "pivot": [0.5, 0], "size": [0, 8]}]}]}]},
    {"name": "list", "components": [{"type": "rect", "size": [300, 200]}, {"type": "vertical_list"}],
     "children": [
       {"name": "row0", "components": [{"type": "rect", "size": [0, 40]}]},
       {"name": "row1", "components": [{"type": "rect", "size": [0, 50]}],
        "children": [{"name": "cell", "components": [{"type": "rect", "anchor": [0, 0.5], "size": [20, 20]}]}]}]},
    {"name": "off", "active": false, "components": [{"type": "rect", "size": [10, 10]}]}]}]})";

struct Fixture
{
    test::TempFolder dir;
    std::unique_ptr<World> w;

    Fixture()
    {
        dir.write("scenes/s.json", scene);
        w = test::make_engine_world(dir.path());
        EXPECT_TRUE(w->load_scene_now("s").ok());
        EXPECT_FALSE(w->content_error());
    }
    UiRect& rect(const char* path) { return *w->find(path)->get_component<UiRect>(); }
    void frame()
    {
        w->input().begin_frame();
        w->step(0.016f);
    }
    /// What a full layout of this frame's state gives for `path`.
    Rect laid_out(const char* path)
    {
        w->ui().layout();
        return rect(path).screen_rect();
    }
};

void expect_rect(const Rect& got, const Rect& want)
{
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.w, want.w);
    EXPECT_FLOAT_EQ(got.h, want.h);
}

TEST(UiPlacement, ARectReadAloneIsWhatALayoutGivesAndFollowsEveryChange)
{
    Fixture f;
    f.frame();
    // Each step changes one thing the rectangles depend on; the next frame's lone read must show it.
    struct Step
    {
        const char* what;
        void (*change)(Fixture&);
    };
    const Step steps[] = {
        {"nothing", [](Fixture&) {}},
        {"the label moves", [](Fixture& x) { x.rect("ui/infos/label").anchored_position = {-200, 90}; }},
        {"the label grows", [](Fixture& x) { x.rect("ui/infos/label").size_delta = {300, 60}; }},
        {"its container moves", [](Fixture& x) { x.rect("ui/infos").anchored_position = {15, -5}; }},
        {"the screen turns", [](Fixture& x) { x.w->ui().set_screen_size(720, 1280); }},
        {"the screen shrinks", [](Fixture& x) { x.w->ui().set_screen_size(640, 360); }},
        {"a list row grows", [](Fixture& x) { x.rect("ui/list/row0").size_delta = {0, 70}; }},
        {"a list row goes", [](Fixture& x) { x.w->find("ui/list/row0")->set_active(false); }},
    };
    // Read alone first; the rows of the list come last, as reading them lays everything out.
    const char* paths[] = {"ui/infos/label/bar", "ui/infos/label", "ui/infos", "ui/list/row1/cell", "ui/list/row1"};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        // The first frame's hover check lays out after the previous step's layout; the next ones do not, so the
        // change is seen only if a lone read places again.
        f.frame();
        f.frame();
        const unsigned long layouts = f.w->ui().layout_count();
        s.change(f);
        f.frame();
        ASSERT_EQ(f.w->ui().layout_count(), layouts);
        std::vector<std::pair<Rect, float>> alone;
        for (const char* path : paths)
            alone.emplace_back(f.rect(path).screen_rect(), f.rect(path).scale());
        EXPECT_EQ(f.w->ui().layout_count(), layouts + 1) << "only the list's rows need a layout";
        f.w->ui().layout();
        for (std::size_t i = 0; i < std::size(paths); ++i)
        {
            SCOPED_TRACE(paths[i]);
            expect_rect(alone[i].first, f.rect(paths[i]).screen_rect());
            EXPECT_FLOAT_EQ(alone[i].second, f.rect(paths[i]).scale());
        }
    }
}

TEST(UiPlacement, HeadlessFramesThatReadALabelLayOutNothing)
{
    Fixture f;
    f.frame();
    f.frame();
    const unsigned long before = f.w->ui().layout_count();
    UiRect& label = f.rect("ui/infos/label");
    const UiRect& container = f.rect("ui/infos");
    for (int i = 0; i < 5; ++i)
    {
        // What an overhead label does every frame: read its container, then move.
        auto local = container.screen_to_local({400, 300});
        ASSERT_TRUE(local.has_value());
        label.anchored_position = *local + Vec2{0, 30};
        f.frame();
    }
    EXPECT_EQ(f.w->ui().layout_count(), before);
    // A rectangle inside a list depends on its siblings: reading it lays the whole interface out.
    (void)f.rect("ui/list/row1/cell").screen_rect();
    EXPECT_EQ(f.w->ui().layout_count(), before + 1);
}

TEST(UiPlacement, AnInactiveRectKeepsWhatItHad)
{
    Fixture f;
    f.frame();
    UiRect& off = f.rect("ui/off");
    const Rect before = off.screen_rect();
    off.anchored_position = {100, 100};
    f.frame();
    expect_rect(off.screen_rect(), before);
    f.w->find("ui/off")->set_active(true);
    f.frame();
    expect_rect(off.screen_rect(), f.laid_out("ui/off"));
    EXPECT_NE(off.screen_rect().x, before.x);
}

} // namespace
} // namespace platform
