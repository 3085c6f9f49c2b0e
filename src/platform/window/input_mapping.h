// SDL device events to input-state calls, apart from the window so tests can feed it synthesised events.
#pragma once

#include "platform/input.h"

#include <SDL.h>

#include <array>
#include <cstring>

namespace platform::detail
{

/// Our key for an SDL key; letters and digits fall back to the physical key on layouts without Latin letters.
[[nodiscard]] Key key_from_sdl(SDL_Keycode sym, SDL_Scancode scancode);
[[nodiscard]] bool is_editing_key(Key key);

/// What the mapping needs to know about the window at the time of an event.
struct EventContext
{
    /// The window's size in SDL's event coordinates and its drawable size in pixels (they differ on HiDPI).
    Vec2 window_size{1, 1};
    Vec2 drawable_size{1, 1};
    Platform platform = Platform::desktop;
    /// Whether a text field has focus; typed text is delivered only then.
    bool text_input = false;
};

/// Keeps the little state the mapping needs across events: which SDL finger is which of our finger ids, and what
/// it pressed, so losing focus releases everything rather than leaving keys stuck.
///
/// Sink is InputState or anything with its writing methods (press_key, release_key, press_mouse, release_mouse,
/// set_mouse_position, add_wheel, touch_begin, touch_move, touch_end, add_text).
class EventMapper
{
public:
    /// Applies one event; returns false for events that are not device input (window events other than focus
    /// loss, quit, ...), which the caller handles.
    template <typename Sink> bool apply(const SDL_Event& e, const EventContext& ctx, Sink& sink);

    static constexpr int max_fingers = 16;

private:
    struct Finger
    {
        bool used = false;
        bool is_mouse = false;
        SDL_FingerID sdl_id = 0;
        Vec2 last;
    };

    static Vec2 mouse_point(int x, int y, const EventContext& ctx)
    {
        float sx = ctx.drawable_size.x / std::max(ctx.window_size.x, 1.0f);
        float sy = ctx.drawable_size.y / std::max(ctx.window_size.y, 1.0f);
        return {float(x) * sx, (std::max(ctx.window_size.y, 1.0f) - 1.0f - float(y)) * sy};
    }
    static Vec2 finger_point(float nx, float ny, const EventContext& ctx)
    {
        return {std::clamp(nx, 0.0f, 1.0f) * std::max(ctx.drawable_size.x - 1.0f, 0.0f),
                (1.0f - std::clamp(ny, 0.0f, 1.0f)) * std::max(ctx.drawable_size.y - 1.0f, 0.0f)};
    }

    int find_finger(bool is_mouse, SDL_FingerID id) const
    {
        for (int i = 0; i < max_fingers; ++i)
            if (const Finger& f = fingers_[std::size_t(i)];
                f.used && f.is_mouse == is_mouse && (is_mouse || f.sdl_id == id))
                return i;
        return -1;
    }
    // The lowest free id, as phones number fingers; -1 when every slot is taken (the touch is dropped).
    int take_finger(bool is_mouse, SDL_FingerID id)
    {
        for (int i = 0; i < max_fingers; ++i)
            if (!fingers_[std::size_t(i)].used)
            {
                fingers_[std::size_t(i)] = {true, is_mouse, id, {}};
                return i;
            }
        return -1;
    }

    template <typename Sink> void release_everything(Sink& sink);
    void track(int finger, Vec2 p) { fingers_[std::size_t(finger)].last = p; }

    std::array<Finger, max_fingers> fingers_{};
    std::array<bool, std::size_t(Key::count_)> keys_held_{};
    std::array<bool, std::size_t(MouseButton::count_)> buttons_held_{};
    Vec2 last_mouse_;
};

template <typename Sink> bool EventMapper::apply(const SDL_Event& e, const EventContext& ctx, Sink& sink)
{
    switch (e.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        Key key = key_from_sdl(e.key.keysym.sym, e.key.keysym.scancode);
        if (key == Key::unknown)
            return true;
        bool& held = keys_held_[std::size_t(key)];
        if (e.type == SDL_KEYUP)
        {
            if (held)
                sink.release_key(key);
            held = false;
        }
        else if (!e.key.repeat)
        {
            sink.press_key(key);
            held = true;
        }
        else if (held && ctx.text_input && is_editing_key(key))
        {
            // Auto-repeat reaches the game only for editing keys in a focused field (holding backspace), as a
            // fresh press: the input state reports "down" only for a key that was not held.
            sink.release_key(key);
            sink.press_key(key);
        }
        return true;
    }
    case SDL_TEXTINPUT:
        if (ctx.text_input)
            sink.add_text(std::string_view(e.text.text, strnlen(e.text.text, sizeof e.text.text)));
        return true;
    case SDL_MOUSEMOTION:
    {
        if (e.motion.which == SDL_TOUCH_MOUSEID)
            return true;
        last_mouse_ = mouse_point(e.motion.x, e.motion.y, ctx);
        sink.set_mouse_position(last_mouse_);
        int f = find_finger(true, 0);
        if (f >= 0)
        {
            sink.touch_move(f, last_mouse_);
            track(f, last_mouse_);
        }
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        if (e.button.which == SDL_TOUCH_MOUSEID)
            return true;
        MouseButton b;
        if (e.button.button == SDL_BUTTON_LEFT)
            b = MouseButton::left;
        else if (e.button.button == SDL_BUTTON_RIGHT)
            b = MouseButton::right;
        else if (e.button.button == SDL_BUTTON_MIDDLE)
            b = MouseButton::middle;
        else
            return true;
        last_mouse_ = mouse_point(e.button.x, e.button.y, ctx);
        sink.set_mouse_position(last_mouse_);
        bool& held = buttons_held_[std::size_t(b)];
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (down)
            sink.press_mouse(b);
        else if (held)
            sink.release_mouse(b);
        held = down;
        if (b == MouseButton::left && ctx.platform == Platform::android)
        {
            int f = find_finger(true, 0);
            if (down && f < 0 && (f = take_finger(true, 0)) >= 0)
            {
                sink.touch_begin(f, last_mouse_);
                track(f, last_mouse_);
            }
            else if (!down && f >= 0)
            {
                sink.touch_end(f, last_mouse_);
                fingers_[std::size_t(f)] = {};
            }
        }
        return true;
    }
    case SDL_MOUSEWHEEL:
    {
        if (e.wheel.which == SDL_TOUCH_MOUSEID)
            return true;
        float steps = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            steps = -steps;
        if (std::isfinite(steps))
            sink.add_wheel(steps);
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
    {
        // Touches SDL made up from the mouse: the android emulation above already turns the mouse into finger 0.
        if (e.tfinger.touchId == SDL_MOUSE_TOUCHID)
            return true;
        Vec2 p = finger_point(e.tfinger.x, e.tfinger.y, ctx);
        int f = find_finger(false, e.tfinger.fingerId);
        if (e.type == SDL_FINGERDOWN)
        {
            if (f < 0 && (f = take_finger(false, e.tfinger.fingerId)) >= 0)
            {
                sink.touch_begin(f, p);
                track(f, p);
            }
        }
        else if (f >= 0 && e.type == SDL_FINGERMOTION)
        {
            sink.touch_move(f, p);
            track(f, p);
        }
        else if (f >= 0)
        {
            sink.touch_end(f, p);
            fingers_[std::size_t(f)] = {};
        }
        return true;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            release_everything(sink);
        return false;
    default: return false;
    }
}

template <typename Sink> void EventMapper::release_everything(Sink& sink)
{
    for (std::size_t k = 0; k < keys_held_.size(); ++k)
        if (keys_held_[k])
            sink.release_key(Key(k));
    for (std::size_t b = 0; b < buttons_held_.size(); ++b)
        if (buttons_held_[b])
            sink.release_mouse(MouseButton(b));
    for (int f = 0; f < max_fingers; ++f)
        if (fingers_[std::size_t(f)].used)
            sink.touch_end(f, fingers_[std::size_t(f)].last);
    keys_held_ = {};
    buttons_held_ = {};
    fingers_ = {};
}

} // namespace platform::detail
