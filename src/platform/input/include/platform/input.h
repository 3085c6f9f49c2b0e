// The input state of one World: keys, mouse, touches, text entry, the two movement axes and the platform.
#pragma once

#include "platform/base.h"
#include "base/math.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

/// The keys the game and the scripts use; the device layer maps its own codes onto these.
enum class Key : std::uint8_t
{
    unknown,
    a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
    num0, num1, num2, num3, num4, num5, num6, num7, num8, num9,
    up, down, left, right,
    space, enter, escape, tab, backspace, delete_, home, end,
    left_shift, right_shift, left_ctrl, right_ctrl, left_alt, right_alt,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    count_,
};

/// The key for a script or option name such as "R", "space", "left"; Key::unknown when none.
[[nodiscard]] Key key_from_name(std::string_view name);
[[nodiscard]] std::string_view key_name(Key key);

enum class MouseButton : std::uint8_t
{
    left,
    right,
    middle,
    count_,
};

enum class TouchPhase : std::uint8_t
{
    began,
    moved,
    stationary,
    ended,
    canceled,
};

/// One finger on the screen. Positions are in screen pixels, origin at the bottom left (y up).
struct Touch
{
    int finger_id = 0;
    Vec2 position;
    Vec2 delta;
    TouchPhase phase = TouchPhase::began;
};

enum class Platform : std::uint8_t
{
    desktop,
    android,
};

/// Filled by the device layer (or a script, or a test) at the start of a frame, read by the game during it.
/// "Down" and "up" flags hold for exactly one frame; held flags until released.
class InputState
{
public:
    // --- writing (device layer, scripts, tests) ---

    /// Starts a new frame: clears the one-frame flags, advances touch phases (began -> stationary, drops ended).
    void begin_frame();
    void press_key(Key key);
    void release_key(Key key);
    void press_mouse(MouseButton button);
    void release_mouse(MouseButton button);
    void set_mouse_position(Vec2 screen_position);
    void add_wheel(float steps) { wheel_ += steps; }
    /// Starts, moves or ends the touch of `finger_id`; a move or end of an unknown finger is ignored.
    void touch_begin(int finger_id, Vec2 position);
    void touch_move(int finger_id, Vec2 position);
    void touch_end(int finger_id, Vec2 position);
    /// UTF-8 text typed this frame (delivered to the focused text input).
    void add_text(std::string_view utf8) { text_ += utf8; }
    void set_platform(Platform p) { platform_ = p; }
    /// Moves the axes "Horizontal" and "Vertical" toward the held direction keys by `dt` seconds.
    void update_axes(float dt);

    // --- reading (game) ---

    [[nodiscard]] bool key(Key k) const { return held_[std::size_t(k)]; }
    [[nodiscard]] bool key_down(Key k) const { return down_[std::size_t(k)]; }
    [[nodiscard]] bool key_up(Key k) const { return up_[std::size_t(k)]; }
    [[nodiscard]] bool mouse_button(MouseButton b) const { return mouse_held_[std::size_t(b)]; }
    [[nodiscard]] bool mouse_button_down(MouseButton b) const { return mouse_down_[std::size_t(b)]; }
    [[nodiscard]] bool mouse_button_up(MouseButton b) const { return mouse_up_[std::size_t(b)]; }
    [[nodiscard]] Vec2 mouse_position() const { return mouse_; }
    [[nodiscard]] float wheel() const { return wheel_; }
    /// Touches this frame, in the order the fingers went down. Valid until the next begin_frame.
    [[nodiscard]] std::span<const Touch> touches() const { return touches_; }
    [[nodiscard]] std::size_t touch_count() const { return touches_.size(); }
    [[nodiscard]] const std::string& text() const { return text_; }
    /// "Horizontal" or "Vertical" in [-1, 1]; 0 for any other name.
    [[nodiscard]] float axis(std::string_view name) const;
    [[nodiscard]] Platform platform() const { return platform_; }

    /// How fast the axes move toward the pressed direction and back, in units per second.
    float axis_sensitivity = 3.0f;
    float axis_gravity = 3.0f;

private:
    static constexpr std::size_t key_count = std::size_t(Key::count_);
    static constexpr std::size_t button_count = std::size_t(MouseButton::count_);

    std::array<bool, key_count> held_{}, down_{}, up_{};
    std::array<bool, button_count> mouse_held_{}, mouse_down_{}, mouse_up_{};
    Vec2 mouse_;
    float wheel_ = 0;
    std::vector<Touch> touches_;
    std::string text_;
    float horizontal_ = 0, vertical_ = 0;
    Platform platform_ = Platform::desktop;
};

} // namespace platform
