// The UI model: screen-space rectangles with anchors, images, labels, text inputs, buttons and vertical lists as
// components on scene objects, and the Ui system that lays them out and turns input into their events.
#pragma once

#include "platform/base.h"
#include "base/math.h"
#include "platform/scene.h"
#include "platform/draw_types.h"
#include "platform/world.h"
#include "base/value.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

/// The overlap of two screen rectangles (empty, at a's corner, when they do not meet).
[[nodiscard]] inline Rect intersect(const Rect& a, const Rect& b)
{
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.right(), b.right()), y1 = std::min(a.top(), b.top());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

/// A call from a button or a text input into a component's action, by name: `component` on the object at
/// `target` (a path from the scene root; empty means the object itself; "../x" goes up first).
struct UiBinding
{
    std::string target;
    std::string component;
    std::string call;
    Value arg;
    [[nodiscard]] bool empty() const { return call.empty(); }
};

/// How a canvas turns its reference pixels into screen pixels.
enum class UiScaleMode : std::uint8_t
{
    /// Between the width's and the height's ratio to the reference, by `match`.
    match,
    /// The screen's short side over the reference's short side: a layout that fits a reference screen of either
    /// orientation fits every screen of that orientation, since the short side always measures the same.
    short_side,
};

/// The root of a UI tree: its rectangle is the screen, its units are scaled from a reference resolution.
class UiCanvas final : public Component
{
public:
    void on_create() override;
    Vec2 reference_resolution{1280, 720};
    UiScaleMode scale_mode = UiScaleMode::match;
    /// With UiScaleMode::match: 0 scales with the width, 1 with the height, between them in log space.
    float match = 0.5f;
    int sort_order = 0;
};

/// Where a rectangle sits in its parent, in the parent's terms: anchors, pivot, anchored position and size.
struct RectPlacement
{
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchored_position;
    Vec2 size_delta{100, 100};
    /// Largest width and height in reference units, 0 for no limit: a rectangle stretched between its anchors
    /// stops growing there and stays at its pivot (a panel that fills a phone but not a wide monitor).
    Vec2 max_size;
};

/// The rectangle of a UI object, anchored in its parent's rectangle.
class UiRect final : public Component
{
public:
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchored_position;
    Vec2 size_delta{100, 100};
    /// See RectPlacement::max_size.
    Vec2 max_size;
    /// Another placement used while the screen is taller than wide (a window that stacks when narrow).
    std::optional<RectPlacement> portrait;

    /// The placement used while the screen is at least as wide as tall.
    [[nodiscard]] RectPlacement landscape() const
    {
        return {anchor_min, anchor_max, pivot, anchored_position, size_delta, max_size};
    }
    void set_landscape(const RectPlacement& p)
    {
        anchor_min = p.anchor_min;
        anchor_max = p.anchor_max;
        pivot = p.pivot;
        anchored_position = p.anchored_position;
        size_delta = p.size_delta;
        max_size = p.max_size;
    }

    /// The rectangle in screen pixels, as laid out this frame (reading it places this rectangle and its parents if
    /// nothing has yet this frame; the rest of the interface waits for a hit test or a drawing).
    [[nodiscard]] const Rect& screen_rect() const;
    /// Units per reference pixel of the canvas.
    [[nodiscard]] float scale() const;
    /// The clip rectangle (a scrolled list's viewport), or the screen.
    [[nodiscard]] const Rect& clip_rect() const;
    /// A screen point relative to this rectangle's pivot, in reference units; none when the rect is empty.
    [[nodiscard]] std::optional<Vec2> screen_to_local(Vec2 screen_point) const;
    void dump_state(DumpWriter& out) const override;

private:
    friend class Ui;
    // What the last layout found; a read places the rectangle when neither a full layout nor an earlier read has
    // this frame, so these are a cache that a const read may fill.
    mutable Rect rect_;
    mutable Rect clip_;
    mutable float scale_ = 1;
    mutable unsigned long long placed_frame_ = ~0ull;
};

enum class UiShape : std::uint8_t
{
    rect,
    rounded,
    circle,
};

class UiImage final : public Component
{
public:
    Color color;
    /// 0..1; a fill below 1 cuts the image from the right (health and armour bars).
    float fill_amount = 1;
    UiShape shape = UiShape::rect;
    float corner_radius = 8;
    /// An icon of the atlas by name, drawn tinted by `color`; empty draws a flat shape.
    std::string icon;
    /// Whether the image catches clicks and touches (and so blocks what is below).
    bool raycast_target = true;

    void dump_state(DumpWriter& out) const override;
};

class UiLabel final : public Component
{
public:
    std::string text;
    float font_size = 24;
    Color color{0.1f, 0.1f, 0.1f, 1};
    TextAlign align = TextAlign::center;
    bool bold = false;
    Color outline_color{0, 0, 0, 0};
    float outline_width = 0;

    void dump_state(DumpWriter& out) const override;
};

class UiButton final : public Component
{
public:
    bool interactable = true;
    UiBinding on_click;
    Color normal_color{1, 1, 1, 1};
    Color hover_color{0.92f, 0.92f, 0.92f, 1};
    Color pressed_color{0.78f, 0.78f, 0.78f, 1};

    [[nodiscard]] bool hovered() const { return hovered_; }
    [[nodiscard]] bool pressed() const { return pressed_; }
    void dump_state(DumpWriter& out) const override;

private:
    friend class Ui;
    bool hovered_ = false;
    bool pressed_ = false;
};

class UiTextInput final : public Component
{
public:
    std::string text;
    std::string placeholder;
    int character_limit = 0;
    /// Called with the text as the argument when editing ends (Enter or focus loss).
    UiBinding on_end_edit;

    [[nodiscard]] bool focused() const { return focused_; }
    /// Right after focus the whole text is selected: the first typed text replaces it, a backspace clears it.
    [[nodiscard]] bool all_selected() const { return all_selected_; }
    void on_create() override;
    void dump_state(DumpWriter& out) const override;

private:
    friend class Ui;
    void show_text();
    bool focused_ = false;
    bool all_selected_ = false;
};

/// Lays its active children out from the top, each as tall as its rect's size_delta.y, and scrolls them.
class UiVerticalList final : public Component
{
public:
    float spacing = 8;
    float padding = 8;
    float scroll = 0;

    [[nodiscard]] float content_height() const { return content_height_; }

private:
    friend class Ui;
    float content_height_ = 0;
};

/// Lays out the UI of a World and turns mouse, touches and text into button clicks and text edits.
class Ui final : public WorldSystem
{
public:
    explicit Ui(World& world) : world_(world) {}
    void on_frame_begin() override { process_input(); }

    /// Screen size in pixels; the window layer sets it as the window resizes (a size of 0 is kept at 1).
    void set_screen_size(int width, int height);
    [[nodiscard]] Vec2 screen_size() const { return screen_; }

    /// The smallest text drawn, as pixels and as a share of the screen's short side (the larger wins); the style
    /// file sets it, and labels set smaller are drawn at it.
    void set_text_minimum(float pixels, float short_side_share);
    /// Pixels of the smallest text on the current screen.
    [[nodiscard]] float min_text_pixels() const;
    /// The size a label of `font_size` reference units is drawn at under a canvas `scale`, minimum applied.
    [[nodiscard]] float text_pixels(float font_size, float scale) const
    {
        return std::max(font_size * scale, min_text_pixels());
    }
    /// The smallest touch target in dp and how many dp the screen's short side stands for (a phone's short side is
    /// about 360 to 430 dp): one dp is short side / short_side_dp pixels.
    void set_touch_minimum(float dp, float short_side_dp);
    /// Pixels of one dp on the current screen.
    [[nodiscard]] float dp_pixels() const { return std::min(screen_.x, screen_.y) / short_side_dp_; }
    /// Pixels of the smallest touch target's side on the current screen.
    [[nodiscard]] float min_touch_pixels() const { return touch_dp_ * dp_pixels(); }

    /// Recomputes every rectangle now (before drawing a frame).
    void layout();
    /// Lays out once per frame, when something first needs a hit test: a headless frame without pointer activity
    /// lays out nothing.
    void ensure_layout();
    /// Makes `rect` as it would be laid out this frame, placing only it and its parents when the rest of the
    /// interface has not been laid out yet (an overhead label reads its container's rectangle every frame).
    void ensure_placed(const UiRect& rect);
    /// How many full layouts ran (a test sees that a headless frame lays out nothing).
    [[nodiscard]] unsigned long layout_count() const { return layouts_; }
    /// One frame of input: hover, press and release, focus, typed text, Enter, the wheel.
    void process_input();

    /// Clicks the button on `object` as a player would; false when it has none or it is off or not interactable.
    bool click(SceneObject& object);
    /// Focuses the text input on `object` and replaces its text; false when there is none.
    bool type_text(SceneObject& object, const std::string& text);
    /// Ends editing of the focused text input (calls its binding).
    void end_edit();
    [[nodiscard]] UiTextInput* focused_input() const;
    /// The topmost object under a screen point that catches input, or nullptr.
    [[nodiscard]] SceneObject* hit_test(Vec2 screen_point);
    /// Whether the last press landed on UI (so the game does not treat it as a shot or a stick).
    [[nodiscard]] bool pointer_over_ui(Vec2 screen_point) { return hit_test(screen_point) != nullptr; }

    /// Runs a binding from `from`; logs and returns false when its target, component or action is missing.
    bool invoke(SceneObject& from, const UiBinding& binding, const Value* arg_override = nullptr);
    /// Every live canvas, in the order they were made (drawing order).
    [[nodiscard]] const std::vector<Ref<UiCanvas>>& canvases();

    // Used by UiCanvas.
    void add_canvas(UiCanvas& canvas) { canvases_.emplace_back(canvas); }

private:
    /// What an object passes to its children: their parent rectangle, their clip and the scale.
    struct Frame
    {
        Rect rect;
        Rect clip;
        float scale = 1;
    };
    enum class Placing : std::uint8_t
    {
        placed,
        /// Outside every active canvas: a layout would not touch it either.
        outside,
        /// Inside a list or a nested canvas, whose placement depends on more than the parents: lay out all.
        needs_layout,
    };
    void layout_object(SceneObject& o, const Rect& parent, const Rect& clip, float scale);
    [[nodiscard]] float canvas_scale(const UiCanvas& canvas) const;
    [[nodiscard]] Rect place(const UiRect& rt, const Rect& parent, float scale) const;
    /// Places `o` and, first, its parents that are not yet placed this frame; `out` is what `o` passes down.
    Placing place_chain(const SceneObject& o, unsigned long long frame, Frame& out);
    void press(Vec2 p);
    void release(Vec2 p);
    void set_focus(UiTextInput* input);

    World& world_;
    Vec2 screen_{1280, 720};
    float min_text_px_ = 0;
    float min_text_share_ = 0;
    float touch_dp_ = 48;
    float short_side_dp_ = 400;
    std::vector<Ref<UiCanvas>> canvases_;
    Ref<UiButton> hovered_button_;
    Ref<UiButton> pressed_button_;
    Ref<UiTextInput> focused_;
    Ref<UiVerticalList> dragging_list_;
    Vec2 drag_last_;
    bool pointer_down_ = false;
    // Frame of the last layout (none yet), and the layouts counted so that hover follows a moving interface.
    unsigned long long laid_out_frame_ = ~0ull;
    unsigned long layouts_ = 0;
    unsigned long hover_checked_at_ = ~0ul;
    std::optional<Vec2> last_mouse_;
};

/// Registers the UI components ("canvas", "rect", "image", "label", "button", "text_input", "vertical_list") and
/// the interface's look ("ui_theme", "style", "fade_group": ui_style.h).
void register_ui_components(Registry& registry);

} // namespace platform
