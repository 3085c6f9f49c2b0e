// Whether an interface fits its screen, judged from the UI model's rectangles: what a player can press and read is
// on the screen, covers nothing else, is large enough to touch, and its text is readable and whole.
#pragma once

#include "base/math.h"
#include "platform/draw_types.h"

#include <string>
#include <vector>

namespace platform
{
class Font;
class World;
} // namespace platform

namespace test
{

/// One visible piece of the interface, in draw order.
struct UiWidget
{
    /// Object path, so that a widget inside another (a button's caption) is not taken for one covering it.
    std::string path;
    platform::Rect rect;
    /// The scrolled list's viewport it is drawn in, or the screen.
    platform::Rect clip;
    /// A button or text input: it has to be large enough to touch.
    bool interactive = false;
    /// A full-screen image that catches input: it hides and blocks everything drawn before it (a dialog's scrim).
    bool blocker = false;
    /// A label's text (empty: not a text) and the pixels it is drawn at.
    std::string text;
    float text_pixels = 0;
};

struct UiRules
{
    platform::Vec2 screen;
    float min_text_pixels = 0;
    float min_touch_pixels = 0;
};

/// The visible buttons, text inputs, texts and blockers under `root_path` (a canvas), as laid out now. Subtrees
/// faded out to nothing (a splash at alpha 0) are left out, as are world-anchored overhead labels.
std::vector<UiWidget> collect_widgets(platform::World& world, const std::string& root_path);
/// The rules the World's interface states (style file) for its current screen.
UiRules rules_of(platform::World& world);

/// Every fault, one line each; empty when the interface fits. `font` measures text (null: text size not checked).
std::vector<std::string> layout_faults(const std::vector<UiWidget>& widgets, const UiRules& rules,
                                       platform::Font* font);

} // namespace test
