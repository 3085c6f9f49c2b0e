// The interface: anchored layout at several window sizes and aspects, and the walk that turns it into panels, icons
// and text in draw order, with button tints, fades and the text caret.
#include "platform/host/present.h"
#include "platform/ui.h"
#include "platform/ui_style.h"
#include "platform/world.h"
#include "support/test_world.h"

#include <cmath>
#include <gtest/gtest.h>

namespace platform
{
namespace
{

// Builds interface trees under one canvas and checks both the rectangles the layout gives them and
// the list of elements the presenter draws. The layout test calls layout directly after each
// change of window size; the other tests call the fixture's build, which pumps the world and then
// fills the frame. Quads and texts share one list in draw order, so a test reads an entry by its
// index and the kind it expects. Most expected numbers are reference units multiplied by the
// canvas scale.
class UiFixture : public ::testing::Test
{
protected:
    UiFixture() : world_(test::make_engine_world())
    {
        canvas_ = &world_->create_object("canvas");
        canvas_->add_component<UiCanvas>();
    }

    // Anchors are fractions of the parent's rectangle; position and size are in reference units.
    // The size is added to the span between the anchors: with equal anchors it is the whole size,
    // and with stretched anchors a negative value insets the rectangle.
    SceneObject& rect(const char* name, SceneObject& parent, Vec2 anchor_min, Vec2 anchor_max, Vec2 position, Vec2 size,
                      Vec2 pivot = {0.5f, 0.5f})
    {
        SceneObject& o = world_->create_object(name, &parent);
        auto& r = o.add_component<UiRect>();
        r.anchor_min = anchor_min;
        r.anchor_max = anchor_max;
        r.anchored_position = position;
        r.size_delta = size;
        r.pivot = pivot;
        return o;
    }
    SceneObject& centred(const char* name, SceneObject& parent, Vec2 size)
    {
        return rect(name, parent, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, size);
    }
    // Returns a reference into the component, so a test that wants to compare across layouts must
    // take a copy.
    static const Rect& screen_rect(const SceneObject& o) { return o.get_component<UiRect>()->screen_rect(); }

    // The font is null except in the caret test; the icon atlas is passed in each time.
    void build()
    {
        test::pump(*world_, 1);
        presenter_.build(*world_, frame_, font_, &icons_);
    }
    // Reads one entry of the draw list as the given kind. A bad index or the wrong kind fails the
    // test but still returns a usable object, so the checks that follow can run without touching
    // invalid memory.
    template <typename T> const T& element(std::size_t i)
    {
        EXPECT_LT(i, frame_.ui.size());
        // Static, because the function returns a reference that must outlive the call.
        static const T none{};
        const T* e = i < frame_.ui.size() ? std::get_if<T>(&frame_.ui[i]) : nullptr;
        EXPECT_NE(e, nullptr) << "element " << i << " is of the other kind";
        return e ? *e : none;
    }

    std::unique_ptr<World> world_;
    SceneObject* canvas_ = nullptr;
    ScenePresenter presenter_;
    RenderFrame frame_;
    IconAtlas icons_;
    // Borrowed, not owned: the test that sets it keeps the font alive.
    Font* font_ = nullptr;
};

TEST_F(UiFixture, AnchoredLayoutScalesFromTheReferenceAtEverySizeAndAspect)
{
    SceneObject& panel = centred("panel", *canvas_, {400, 200});
    // Pinned to the top right corner. Its centre is 70 in and 50 down, and half its size is 55 by
    // 43, which leaves gaps of 15 and 7 reference units.
    SceneObject& corner = rect("corner", *canvas_, {1, 1}, {1, 1}, {-70, -50}, {110, 86});
    // Stretched over the full width, so its own width adds 0. The pivot at the bottom edge lets it
    // stand on the window's lower border, since y grows upwards.
    SceneObject& bar = rect("bar", *canvas_, {0, 0}, {1, 0}, {0, 0}, {0, 40}, {0.5f, 0});
    // Covers the left half less 20 units in each direction; with the centred pivot that is 10 on
    // every side.
    SceneObject& half = rect("half", *canvas_, {0, 0}, {0.5f, 1}, {0, 0}, {-20, -20});

    struct Case
    {
        const char* name;
        int w, h;
    };
    // The reference size has to come before the doubled one, which is compared with the rectangles
    // saved from it.
    const Case cases[] = {
        {"reference", 1280, 720}, {"twice as large", 2560, 1440}, {"tall phone", 720, 1280}, {"wide", 1920, 720}};
    Rect at_reference[4];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        world_->ui().set_screen_size(c.w, c.h);
        world_->ui().layout();
        float W = float(c.w), H = float(c.h);
        // Halfway (in log space) between scaling with the width and with the height.
        float s = std::sqrt(W / 1280 * H / 720);
        EXPECT_NEAR(panel.get_component<UiRect>()->scale(), s, 1e-4f);

        const Rect& p = screen_rect(panel);
        EXPECT_NEAR(p.x + p.w / 2, W / 2, 0.01f);
        EXPECT_NEAR(p.y + p.h / 2, H / 2, 0.01f);
        EXPECT_NEAR(p.w, 400 * s, 0.01f);
        EXPECT_NEAR(p.h, 200 * s, 0.01f);

        const Rect& k = screen_rect(corner);
        EXPECT_NEAR(W - k.right(), (70 - 55) * s, 0.01f);
        EXPECT_NEAR(H - k.top(), (50 - 43) * s, 0.01f);

        const Rect& b = screen_rect(bar);
        EXPECT_NEAR(b.x, 0, 0.01f);
        EXPECT_NEAR(b.w, W, 0.01f);
        EXPECT_NEAR(b.y, 0, 0.01f);
        EXPECT_NEAR(b.h, 40 * s, 0.01f);

        const Rect& f = screen_rect(half);
        EXPECT_NEAR(f.x, 10 * s, 0.01f);
        EXPECT_NEAR(f.right(), W / 2 - 10 * s, 0.01f);
        EXPECT_NEAR(f.h, H - 20 * s, 0.01f);

        // The width alone picks out the reference case, as the tall phone has 1280 as its height.
        if (c.w == 1280)
            for (int i = 0; const SceneObject* o : {&panel, &corner, &bar, &half})
                at_reference[i++] = screen_rect(*o);
        // Same aspect at twice the size, so positions as well as sizes must double exactly.
        if (c.w == 2560)
            for (int i = 0; const SceneObject* o : {&panel, &corner, &bar, &half})
            {
                const Rect& r = screen_rect(*o);
                const Rect& ref = at_reference[i++];
                EXPECT_NEAR(r.x, ref.x * 2, 0.01f);
                EXPECT_NEAR(r.y, ref.y * 2, 0.01f);
                EXPECT_NEAR(r.w, ref.w * 2, 0.01f);
                EXPECT_NEAR(r.h, ref.h * 2, 0.01f);
            }
    }
}

TEST_F(UiFixture, ATinyOrMinimisedWindowLaysOutFinitelyAndTheLayoutComesBack)
{
    SceneObject& panel = centred("panel", *canvas_, {400, 200});
    auto& image = panel.add_component<UiImage>();
    // A rounded shape takes the corner radius through the degenerate sizes as well.
    image.shape = UiShape::rounded;
    world_->ui().set_screen_size(1280, 720);
    build();
    // A copy, as the rectangle in the component changes with the following layouts.
    Rect before = screen_rect(panel);
    // A few pixels, a minimised window with no area, and an extreme aspect.
    for (auto [w, h] : {std::pair{3, 2}, std::pair{0, 0}, std::pair{1, 5000}})
    {
        world_->ui().set_screen_size(w, h);
        build();
        const Rect& r = screen_rect(panel);
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h));
        // Even a 0 x 0 window must give a viewport of at least one pixel each way, so dividing by
        // it stays finite.
        EXPECT_GE(frame_.camera.viewport.x, 1);
        EXPECT_GE(frame_.camera.viewport.y, 1);
    }
    world_->ui().set_screen_size(1280, 720);
    build();
    // Exact equality: the layout is worked out afresh and keeps nothing from the degenerate sizes.
    EXPECT_EQ(screen_rect(panel), before);
}

TEST_F(UiFixture, ElementsComeInDrawOrderAndHiddenOnesAreLeftOut)
{
    SceneObject& panel = centred("panel", *canvas_, {400, 300});
    panel.add_component<UiImage>().color = {0.2f, 0.2f, 0.3f, 1};
    panel.add_component<UiLabel>().text = "Title";
    SceneObject& child = centred("child", panel, {100, 40});
    child.add_component<UiImage>().color = {1, 0, 0, 1};
    SceneObject& hidden = centred("hidden", panel, {100, 40});
    hidden.add_component<UiImage>();
    hidden.set_active(false);
    SceneObject& clear = centred("clear", panel, {100, 40});
    // Fully transparent, so it is left out although it is active.
    clear.add_component<UiImage>().color = {1, 1, 1, 0};
    centred("empty_label", panel, {100, 40}).add_component<UiLabel>().text = "";

    // A second canvas with a lower sort order is drawn first although it was made later.
    SceneObject& back = world_->create_object("back");
    back.add_component<UiCanvas>().sort_order = -1;
    SceneObject& backdrop = rect("backdrop", back, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    backdrop.add_component<UiImage>().color = {0, 0, 0, 1};

    build();
    // Backdrop, panel image, title and child image. The hidden, clear and empty elements take no
    // entry. An object's image comes before its own label, and both come before its children.
    ASSERT_EQ(frame_.ui.size(), 4u);
    EXPECT_EQ(element<UiQuad>(0).color, (Color{0, 0, 0, 1}));
    EXPECT_EQ(element<UiQuad>(1).color, (Color{0.2f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(element<UiText>(2).text, "Title");
    EXPECT_EQ(element<UiQuad>(3).color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(element<UiQuad>(3).rect, screen_rect(child));
}

TEST_F(UiFixture, ShapesIconsFillsAndTextTakeTheCanvasScale)
{
    // Twice the reference in both directions, so the canvas scale is 2.
    world_->ui().set_screen_size(2560, 1440);
    SceneObject& rounded = centred("rounded", *canvas_, {200, 60});
    auto& r = rounded.add_component<UiImage>();
    r.shape = UiShape::rounded;
    r.corner_radius = 10;
    // A fraction of the shape, so unlike the radius it is not multiplied by the canvas scale.
    r.fill_amount = 0.4f;
    SceneObject& circle = centred("circle", *canvas_, {50, 80});
    circle.add_component<UiImage>().shape = UiShape::circle;
    SceneObject& coin = centred("coin", *canvas_, {36, 36});
    coin.add_component<UiImage>().icon = "coin";
    SceneObject& odd = centred("odd", *canvas_, {36, 36});
    odd.add_component<UiImage>().icon = "no_such_icon";
    SceneObject& label = centred("label", *canvas_, {300, 50});
    auto& l = label.add_component<UiLabel>();
    l.text = "Héllo";
    l.font_size = 24;
    l.bold = true;
    l.align = TextAlign::right;

    build();
    ASSERT_EQ(frame_.ui.size(), 5u);
    EXPECT_FLOAT_EQ(element<UiQuad>(0).corner_radius, 20);
    EXPECT_FLOAT_EQ(element<UiQuad>(0).fill, 0.4f);
    EXPECT_EQ(element<UiQuad>(0).fill_direction, FillDirection::left_to_right);
    EXPECT_FLOAT_EQ(element<UiQuad>(1).corner_radius, 50) << "half the shorter side of 100 x 160";
    EXPECT_EQ(element<UiQuad>(2).icon, icons_.find("coin"));
    // Needed beside the comparison above, which would also hold if the atlas lacked the icon and
    // both ids were invalid.
    EXPECT_TRUE(element<UiQuad>(2).icon.valid());
    EXPECT_FALSE(element<UiQuad>(3).icon.valid()) << "an unknown icon draws the flat shape";
    const UiText& t = element<UiText>(4);
    // 24 reference units times the scale of 2.
    EXPECT_FLOAT_EQ(t.size, 48);
    EXPECT_EQ(t.align, TextAlign::right);
    EXPECT_EQ(t.vertical_align, VerticalAlign::middle);
    EXPECT_GT(t.outline_width, 0) << "bold widens the glyphs";
    EXPECT_EQ(t.outline_color, t.color);
}

TEST_F(UiFixture, ButtonsTintTheirImageForHoverAndPress)
{
    SceneObject& b = centred("button", *canvas_, {200, 80});
    b.add_component<UiImage>().color = {1, 0.5f, 0, 1};
    auto& button = b.add_component<UiButton>();
    button.normal_color = {0.9f, 0.9f, 0.9f, 1};
    button.hover_color = {1, 1, 1, 1};
    button.pressed_color = {0.5f, 0.5f, 0.5f, 1};
    // Reads the current frame on each call, so it follows every new build.
    auto colour = [&] { return element<UiQuad>(0).color; };

    build();
    // The tint multiplies the image's colour per channel: 1 * 0.9, 0.5 * 0.9 and 0 * 0.9.
    EXPECT_EQ(colour(), (Color{0.9f, 0.45f, 0, 1}));
    // The centre of a 1280 x 720 window, where the centred button lies.
    world_->input().set_mouse_position({640, 360});
    build();
    EXPECT_EQ(colour(), (Color{1, 0.5f, 0, 1}));
    // This frame is run by hand instead of through build: the input frame is opened, the press
    // falls within it, and the step sees it before the presenter draws.
    world_->input().begin_frame();
    world_->input().press_mouse(MouseButton::left);
    world_->step(0.02f);
    presenter_.build(*world_, frame_, font_, &icons_);
    EXPECT_EQ(colour(), (Color{0.5f, 0.25f, 0, 1}));
    button.interactable = false;
    build();
    EXPECT_LT(colour().a, 1) << "a button that cannot be pressed looks faded";
}

TEST_F(UiFixture, LabelsInAFadeGroupFollowTheBackdropsAlpha)
{
    SceneObject& splash = rect("splash", *canvas_, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    auto& backdrop = splash.add_component<UiImage>();
    backdrop.color = {0, 0, 0, 0.25f};
    splash.add_component<UiFadeGroup>();
    SceneObject& caption = centred("caption", splash, {400, 80});
    auto& l = caption.add_component<UiLabel>();
    l.text = "ARENA";
    l.color = {1, 0.6f, 0.2f, 1};
    SceneObject& outside = centred("outside", *canvas_, {400, 80});
    outside.add_component<UiLabel>().text = "not faded";

    build();
    ASSERT_EQ(frame_.ui.size(), 3u);
    // The caption's own alpha of 1 follows the backdrop's 0.25, while the label outside the group
    // keeps its 1.
    EXPECT_FLOAT_EQ(element<UiText>(1).color.a, 0.25f);
    EXPECT_FLOAT_EQ(element<UiText>(2).color.a, 1);
    // At zero the backdrop is left out and takes the caption with it, so the outside label moves
    // from index 2 to index 0.
    backdrop.color.a = 0;
    build();
    ASSERT_EQ(frame_.ui.size(), 1u) << "a fully faded splash draws nothing";
    EXPECT_EQ(element<UiText>(0).text, "not faded");
}

TEST_F(UiFixture, AFocusedTextInputShowsABlinkingCaretAfterItsText)
{
    auto loaded = Font::load({});
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    std::unique_ptr<Font> font = std::move(loaded.value());
    // The local pointer keeps ownership and the fixture only borrows, so nothing may be built with
    // this font after the test body ends.
    font_ = font.get();
    SceneObject& field = centred("name_input", *canvas_, {340, 56});
    field.add_component<UiImage>();
    auto& input = field.add_component<UiTextInput>();
    SceneObject& text = rect("text", field, {0, 0}, {1, 1}, {0, 0}, {-20, 0});
    auto& label = text.add_component<UiLabel>();
    label.align = TextAlign::left;
    label.font_size = 24;

    build();
    // Counted while the label is still empty and draws nothing. Typed text then adds one element
    // and a visible caret a second.
    std::size_t unfocused = frame_.ui.size();
    ASSERT_TRUE(world_->ui().type_text(field, "Zoë"));
    EXPECT_TRUE(input.focused());
    // The caret blinks on the presenter's own clock: look at a run of frames for one with it shown.
    bool shown = false, hidden = false;
    for (int i = 0; i < 60; ++i)
    {
        build();
        if (frame_.ui.size() == unfocused + 2)
        {
            shown = true;
            // The caret is drawn last, over the field and its text.
            const UiQuad& caret = element<UiQuad>(frame_.ui.size() - 1);
            // The last letter takes two bytes in UTF-8, so a caret placed by bytes instead of
            // characters would land too far right. Measuring at the plain font size relies on a
            // canvas scale of 1.
            float width = font->measure("Zoë", 24).x;
            EXPECT_NEAR(caret.rect.x, screen_rect(text).x + width + 1, 1.0f);
            EXPECT_GT(caret.rect.h, 10);
        }
        else
        {
            hidden = true;
            // In the off phase only the caret goes; the text stays.
            EXPECT_EQ(frame_.ui.size(), unfocused + 1);
        }
    }
    // Both phases must turn up within the run, so a caret that is constantly on or constantly off
    // fails.
    EXPECT_TRUE(shown);
    EXPECT_TRUE(hidden);
    world_->ui().end_edit();
    build();
    EXPECT_EQ(frame_.ui.size(), unfocused + 1) << "the text, without a caret";
}

} // namespace
} // namespace platform
