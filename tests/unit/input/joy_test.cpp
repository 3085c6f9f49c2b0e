// The touch sticks: the knob's range and the axes, whose finger a stick follows, floating and fixed sticks, and
// touches that start or end outside the area.
#include "input/joy.h"
#include "support/game_test_world.h"
#include "support/test_world.h"

#include "platform/assets.h"
#include "platform/input.h"
#include "platform/ui.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

using namespace platform;

// Two sticks side by side on a 1280 x 720 screen at scale 1: "move" in the left half, "rot" in the right half, and
// a button in the bottom left corner of the left half.
// The ring of a fixed stick sits at its area's centre, 180 units wide.
std::string sticks_json(bool interactive)
{
    // The flag goes into the text as a bare JSON literal, so it has to be spelled true or false.
    std::string flag = interactive ? "true" : "false";
    // Builds one half of the screen: an area between the anchors a0 and a1, a stick stretched over
    // that area, and the circle and dot as the stick's children. A size of [0, 0] on stretched
    // anchors adds nothing to the anchored span, so the stick is exactly as large as its half.
    auto stick = [&](const char* area, const char* name, const char* a0, const char* a1) {
        return std::string(R"({"name": ")") + area +
               R"(", "components": [{"type": "rect", "anchor_min": )" + a0 + R"(, "anchor_max": )" + a1 +
               R"(, "size": [0, 0]}], "children": [{"name": ")" + name +
               R"(", "tag": "joy", "components": [{"type": "rect", "anchor_min": [0, 0], "anchor_max": [1, 1],
                 "size": [0, 0]}, {"type": "joy", "max_range": 50, "interactive": )" +
               flag + R"(}], "children": [
                 {"name": "circle", "components": [{"type": "rect", "size": [180, 180]}, {"type": "image"}]},
                 {"name": "dot", "components": [{"type": "rect", "size": [60, 60]}, {"type": "image"}]}]}]})";
    };
    // The canvas uses the same 1280 x 720 as the screen, so one unit is one pixel and the
    // distances in the tests can be read directly. The button covers 10 to 110 across and 10 to 60
    // up, within the left stick's area.
    return R"({"name": "hud", "components": [{"type": "canvas", "reference_resolution": [1280, 720]},
              {"type": "rect", "anchor_min": [0, 0], "anchor_max": [1, 1], "size": [0, 0]}], "children": [)" +
           stick("left", "move", "[0, 0]", "[0.5, 1]") + ", " + stick("right", "rot", "[0.5, 0]", "[1, 1]") +
           R"(, {"name": "chat", "components": [{"type": "rect", "anchor": [0, 0], "pivot": [0, 0], "position": [10, 10],
                 "size": [100, 50]}, {"type": "image"}, {"type": "button"}]}]})";
}

// Owns a world with both sticks in it. The log sink captures this, so an instance has to stay
// where it was constructed.
struct Sticks
{
    std::unique_ptr<World> w;
    game::joy* move = nullptr;
    game::joy* rot = nullptr;
    std::vector<std::string> log;

    explicit Sticks(bool interactive, bool debug = false)
    {
        w = test::make_world();
        // Touches drive the sticks on this platform; the mouse test switches to the desktop after
        // construction.
        w->input().set_platform(Platform::android);
        w->log().set_level(LogLevel::info);
        // Lines from other sources are left out, so a test can compare the whole log with an exact
        // list.
        w->log().set_sink([this](LogLevel, std::string_view source, std::string_view line) {
            if (source.ends_with("joy"))
                log.emplace_back(line);
        });
        auto parsed = w->assets().parse(sticks_json(interactive), "sticks.json", false);
        EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().text());
        auto made = w->instantiate(*parsed.value(), {}, Quat::identity());
        EXPECT_TRUE(made.ok());
        move = made.value()->find_child("left/move")->template get_component<game::joy>();
        rot = made.value()->find_child("right/rot")->template get_component<game::joy>();
        // Set before the first frame, so the flag already holds when the stick is first stepped.
        move->debug = debug;
        test::pump(*w, 1);
    }

    // One frame whose input is set by `fill` after the frame's start.
    template <typename F> void frame(F&& fill)
    {
        // The input is filled in between begin_frame and step, so the step sees this frame's
        // touches. An empty fill stands for fingers that are held still.
        w->input().begin_frame();
        fill(w->input());
        w->step(0.02f);
    }

    // The knob's position is in the same units as start_pos, measured from the centre of the
    // stick's area, so the two can be compared directly.
    [[nodiscard]] static Vec2 knob(const game::joy& j) { return j.dot->object().get_component<UiRect>()->anchored_position; }
    [[nodiscard]] static bool shown(const game::joy& j) { return j.dot->object().active_self(); }
};

// Compares each axis on its own within 1e-4, as the values come out of float scaling and division.
void expect_near(Vec2 got, Vec2 want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
}

TEST(Joy, AFloatingStickLimitsTheKnobToItsRangeAndScalesTheAxes)
{
    Sticks s(true);
    EXPECT_FALSE(Sticks::shown(*s.move)) << "hidden until touched";
    // The left half's centre is (320, 360) on screen: local (0, 0).
    s.frame([](InputState& in) { in.touch_begin(3, {300, 300}); });
    EXPECT_TRUE(s.move->touched);
    EXPECT_EQ(s.move->finger, 3);
    EXPECT_TRUE(Sticks::shown(*s.move));
    // The touch at (300, 300) less the centre (320, 360) gives (-20, -60).
    expect_near(s.move->start_pos, {-20, -60}, "the touch's start in the stick's units");

    s.frame([](InputState& in) { in.touch_move(3, {300 + 150, 300}); });
    // 150 pixels over a max_range of 50 would be 3; the axes are limited to a length of 1.
    expect_near(s.move->axies, {1, 0}, "three ranges to the right");
    expect_near(Sticks::knob(*s.move), {-20 + 50, -60}, "the knob stops one range from the start");

    s.frame([](InputState& in) { in.touch_move(3, {300, 325}); });
    // Measured from the touch's start and not from the last position: 325 - 300 = 25, and 25 / 50
    // = 0.5, while x falls back to 0.
    expect_near(s.move->axies, {0, 0.5f}, "half a range up");

    s.frame([](InputState&) {});
    expect_near(s.move->axies, {0, 0.5f}, "a finger held still keeps its axes");

    s.frame([](InputState& in) { in.touch_end(3, {300, 325}); });
    expect_near(s.move->axies, {0, 0}, "released in the same frame");
    EXPECT_FALSE(s.move->touched);
    EXPECT_EQ(s.move->finger, game::joy::no_finger);
    EXPECT_FALSE(Sticks::shown(*s.move));
}

TEST(Joy, EachStickFollowsItsOwnFingerAndASecondFingerDoesNotTakeItOver)
{
    Sticks s(true);
    // Both touches begin in one frame. The halves meet at x = 640, so 200 belongs to the left
    // stick and 900 to the right one.
    s.frame([](InputState& in) {
        in.touch_begin(1, {200, 200});
        in.touch_begin(2, {900, 200});
    });
    EXPECT_EQ(s.move->finger, 1);
    EXPECT_EQ(s.rot->finger, 2);
    s.frame([](InputState& in) { in.touch_begin(5, {250, 250}); });
    EXPECT_EQ(s.move->finger, 1) << "a second finger in the held stick's area";
    // Finger 5 moves sideways and finger 1 straight down, so any influence of finger 5 would show
    // up as an x on the left stick.
    s.frame([](InputState& in) {
        in.touch_move(1, {200, 150});
        in.touch_move(5, {400, 250});
        in.touch_move(2, {925, 200});
    });
    expect_near(s.move->axies, {0, -1}, "move follows finger 1 only");
    expect_near(s.rot->axies, {0.5f, 0}, "rot follows finger 2 only");
}

TEST(Joy, ATouchThatBeginsOutsideTheAreaNeverStartsTheStick)
{
    Sticks s(true);
    // Finger 4 lands in the right half, then slides into the left one; the left stick stays free.
    s.frame([](InputState& in) { in.touch_begin(4, {700, 300}); });
    // The finger crosses the border at x = 640. What counts is where a touch began, so arriving
    // here does not start the stick.
    s.frame([](InputState& in) { in.touch_move(4, {300, 300}); });
    EXPECT_FALSE(s.move->touched);
    expect_near(s.move->axies, {0, 0}, "no axes");
    // A finger that leaves the area while held keeps the stick, and lifting it outside releases it.
    s.frame([](InputState& in) { in.touch_begin(6, {300, 300}); });
    s.frame([](InputState& in) { in.touch_move(6, {1000, 300}); });
    EXPECT_TRUE(s.move->touched);
    // The finger is 700 pixels from its start, well past the range, and the axes stay at length 1.
    expect_near(s.move->axies, {1, 0}, "dragged out to the right");
    s.frame([](InputState& in) { in.touch_end(6, {1000, 300}); });
    EXPECT_FALSE(s.move->touched);
    expect_near(s.move->axies, {0, 0}, "lifted outside");
    // A thumb on the button presses the button, not the stick under it.
    s.frame([](InputState& in) { in.touch_begin(7, {50, 30}); });
    // The point (50, 30) lies within both the button and the left area, and the button wins.
    EXPECT_FALSE(s.move->touched);
}

TEST(Joy, AFixedStickStartsOnItsRingStaysVisibleAndLetsGoWhenTheFingerLifts)
{
    Sticks s(false);
    EXPECT_TRUE(Sticks::shown(*s.move)) << "a fixed stick is always on screen";
    // This is 220 to the left of the ring's centre and 290 above it, while the ring reaches only
    // 90 units from its centre.
    s.frame([](InputState& in) { in.touch_begin(1, {100, 650}); });
    EXPECT_FALSE(s.move->touched) << "inside the area but off the ring";
    s.frame([](InputState& in) { in.touch_end(1, {100, 650}); });

    // The finger lands 10 pixels right of and above the centre, close enough to press the ring but
    // far enough to tell its position from the ring's.
    s.frame([](InputState& in) { in.touch_begin(2, {330, 370}); });
    EXPECT_TRUE(s.move->touched);
    expect_near(s.move->start_pos, {0, 0}, "a fixed stick starts at its ring, not under the finger");
    EXPECT_FALSE(s.rot->touched) << "the other stick's ring was not pressed";
    s.frame([](InputState& in) { in.touch_move(2, {320, 460}); });
    // From (320, 360) the finger is 100 straight up, which is limited to 1. Measured from the
    // landing point (330, 370) the x would not be 0.
    expect_near(s.move->axies, {0, 1}, "measured from the ring's centre");
    s.frame([](InputState& in) { in.touch_end(2, {320, 460}); });
    EXPECT_FALSE(s.move->touched) << "lifting the finger is the ring's release";
    expect_near(s.move->axies, {0, 0}, "no axes");
    expect_near(Sticks::knob(*s.move), {0, 0}, "the knob back on the ring");
    EXPECT_TRUE(Sticks::shown(*s.move));
    // Called with no finger on the stick; unlike a floating stick, a fixed one must not hide its
    // dot here.
    s.move->EndTouchTexture();
    EXPECT_TRUE(Sticks::shown(*s.move)) << "a dead player's release keeps a fixed stick on screen";
}

TEST(Joy, TheDebugFlagWritesTheTouchDiagnostics)
{
    Sticks s(true, true);
    s.frame([](InputState& in) { in.touch_begin(1, {300, 300}); });
    s.frame([](InputState& in) { in.touch_move(1, {310, 300}); });
    s.frame([](InputState& in) { in.touch_end(1, {310, 300}); });
    // The texts are compared letter for letter, so their spelling is part of what the stick has to
    // keep. Three frames give three Move lines, though the finger moves in just one of them.
    std::vector<std::string> want = {"can inst is:True", "Begain", "Move", "Move", "Move", "End"};
    EXPECT_EQ(s.log, want);
}

TEST(Joy, OnTheDesktopTheLeftMouseButtonDrivesAStick)
{
    Sticks s(true);
    // Switched after the fixture's first frame, so the stick has to go by the platform current at
    // each later frame.
    s.w->input().set_platform(Platform::desktop);
    s.frame([](InputState& in) {
        in.set_mouse_position({300, 300});
        in.press_mouse(MouseButton::left);
    });
    EXPECT_TRUE(s.move->touched);
    s.frame([](InputState& in) { in.set_mouse_position({300, 200}); });
    // 100 pixels down is two ranges, limited to -1.
    expect_near(s.move->axies, {0, -1}, "dragged down");
    s.frame([](InputState& in) { in.release_mouse(MouseButton::left); });
    EXPECT_FALSE(s.move->touched);
    expect_near(s.move->axies, {0, 0}, "released");
    EXPECT_FALSE(s.rot->touched) << "the press was in the left half only";
}

} // namespace
