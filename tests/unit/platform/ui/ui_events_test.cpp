// The UI's events: clicks need press and release on the same button, text inputs select all on focus, end editing
// on Enter or a press elsewhere, and bindings reach registered operations by name.
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

using namespace platform;

namespace
{

// Sits on the "ui" object as the target of the bindings and records what reaches it.
class Counter : public Component
{
public:
    int clicks = 0;
    std::vector<std::string> edits;
};

// The names given here are the ones the scene uses: "counter" as a component type, "Click" and
// "Edited" as calls.
void register_counter(Registry& r)
{
    r.add<Counter>("counter")
        .action("Click", std::function<void(Counter&, const Value&)>([](Counter& c, const Value&) { ++c.clicks; }))
        .action("Edited", std::function<void(Counter&, const Value&)>([](Counter& c, const Value& v) {
            // A value that is not a string is kept as "?", so it fails the comparison in the test
            // instead of being read through a null pointer.
            c.edits.push_back(v.as_string() ? *v.as_string() : "?");
        }));
}

// A loaded scene with one button and one text input, driven a frame at a time through frame().
struct Screen
{
    test::TempFolder dir;
    std::unique_ptr<World> w;
    Counter* counter = nullptr;

    Screen()
    {
        // The click binding names only the target object, while the edit binding also names the
        // component, so both ways of finding the action are used.
        dir.write("scenes/s.json", R"({"objects": [{"name": "ui", "components": [{"type": "canvas"},
            {"type": "rect", "anchor_min": [0, 0], "anchor_max": [1, 1], "size": [0, 0]}, {"type": "counter"}],
          "children": [
            {"name": "ok", "components": [{"type": "rect", "anchor": [0.25, 0.5], "size": [200, 100]},
                {"type": "image"}, {"type": "button", "on_click": {"target": "ui", "call": "Click"}}]},
            {"name": "name", "components": [{"type": "rect", "anchor": [0.75, 0.5], "size": [200, 60]},
                {"type": "image"}, {"type": "text_input", "text": "old",
                 "on_end_edit": {"target": "ui", "component": "counter", "call": "Edited"}}]}]}]})");
        // Counter has to be registered before the scene is loaded, because the scene refers to its
        // type by name.
        w = test::make_engine_world(dir.path(), register_counter);
        EXPECT_TRUE(w->load_scene_now("s").ok());
        counter = w->find("ui")->get_component<Counter>();
    }
    // Plays one frame: begin_frame() opens it, the events are added, and step() lets the world
    // react to them. With down and up both set, press and release fall into the same frame.
    void frame(Vec2 mouse, bool down, bool up, const std::string& text = "", bool enter = false)
    {
        InputState& in = w->input();
        in.begin_frame();
        in.set_mouse_position(mouse);
        if (down)
            in.press_mouse(MouseButton::left);
        if (up)
            in.release_mouse(MouseButton::left);
        if (!text.empty())
            in.add_text(text);
        if (enter)
            in.press_key(Key::enter);
        w->step(0.016f);
        // Released after the step, so Enter is down while the world handles this frame and is up
        // again before the next one.
        if (enter)
            in.release_key(Key::enter);
    }
};

} // namespace

TEST(UiEvents, ClickNeedsPressAndReleaseOnTheSameButton)
{
    Screen s;
    // These points match a view of 1280 by 720: the button's anchor [0.25, 0.5] gives 320 and 360.
    // The second point is clear of both controls.
    Vec2 on_button{320, 360}, elsewhere{640, 100};
    // Press and release come in separate frames, so the UI has to remember which button was
    // pressed.
    s.frame(on_button, true, false);
    s.frame(on_button, false, true);
    EXPECT_EQ(s.counter->clicks, 1);
    s.frame(on_button, true, false);
    s.frame(elsewhere, false, true);
    EXPECT_EQ(s.counter->clicks, 1) << "released off the button: no click";
    s.w->find("ui/ok")->set_active(false);
    s.frame(on_button, true, false);
    s.frame(on_button, false, true);
    EXPECT_EQ(s.counter->clicks, 1) << "an inactive button catches nothing";
}

TEST(UiEvents, TextInputSelectsAllOnFocusAndEndsOnEnterOrFocusLoss)
{
    Screen s;
    // The input's anchor [0.75, 0.5] gives 960 and 360 on the same view.
    Vec2 on_input{960, 360}, elsewhere{640, 100};
    s.frame(on_input, true, true);
    auto* input = s.w->find("ui/name")->get_component<UiTextInput>();
    ASSERT_EQ(s.w->ui().focused_input(), input);
    EXPECT_TRUE(input->all_selected());
    s.frame(on_input, false, false, "Zoë");
    EXPECT_EQ(input->text, "Zoë") << "typing replaces the selected text";
    // The first typing used up the selection, so this character is added at the end instead of
    // replacing the text.
    s.frame(on_input, false, false, "!");
    EXPECT_EQ(input->text, "Zoë!");
    s.frame(on_input, false, false, "", true);
    EXPECT_EQ(s.w->ui().focused_input(), nullptr);
    // The binding fires once, with the finished text, and not for each piece typed.
    EXPECT_EQ(s.counter->edits, (std::vector<std::string>{"Zoë!"}));

    s.frame(on_input, true, true);
    s.frame(elsewhere, true, true);
    // The text was not changed this time, and the end of editing is reported all the same.
    EXPECT_EQ(s.counter->edits.size(), 2u) << "a press elsewhere ends editing too";
}
