// The per-frame input state: one-frame flags, touch phases and the smoothed movement axes.
#include "platform/input.h"

#include <algorithm>
#include <cctype>

namespace platform
{

namespace
{

// Keeps one World's input between frames and translates key names both ways. Press and release
// calls change the held flags at once and raise a down or up flag only on a real change.
// begin_frame clears those one-frame flags, the wheel, the text and finished touches, so it has to
// run before a frame's new events are written. update_axes reads the held keys, so it belongs
// after them, and it moves the two smoothed values that axis returns.
struct KeyName
{
    Key key;
    std::string_view name;
};

constexpr KeyName named_keys[] = {
    {Key::up, "up"},          {Key::down, "down"},        {Key::left, "left"},
    {Key::right, "right"},    {Key::space, "space"},      {Key::enter, "enter"},
    {Key::escape, "escape"},  {Key::tab, "tab"},          {Key::backspace, "backspace"},
    {Key::delete_, "delete"}, {Key::home, "home"},        {Key::end, "end"},
    {Key::left_shift, "left_shift"}, {Key::right_shift, "right_shift"},
    {Key::left_ctrl, "left_ctrl"},   {Key::right_ctrl, "right_ctrl"},
    {Key::left_alt, "left_alt"},     {Key::right_alt, "right_alt"},
    {Key::f1, "f1"}, {Key::f2, "f2"}, {Key::f3, "f3"}, {Key::f4, "f4"}, {Key::f5, "f5"}, {Key::f6, "f6"},
    {Key::f7, "f7"}, {Key::f8, "f8"}, {Key::f9, "f9"}, {Key::f10, "f10"}, {Key::f11, "f11"}, {Key::f12, "f12"},
};

// Stops at target instead of overshooting: 0.98 toward 1 with a step of 0.05 gives 1, not 1.03. A
// negative step would move the value away from target.
float move_toward(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

} // namespace

Key key_from_name(std::string_view name)
{
    std::string lower(name);
    // The cast matters for bytes above 127, because std::tolower is undefined for a negative char.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() == 1)
    {
        // The arithmetic relies on Key listing a to z and num0 to num9 without gaps: "R" is
        // lowered to 'r', 17 places after Key::a.
        char c = lower[0];
        if (c >= 'a' && c <= 'z')
            return Key(std::size_t(Key::a) + std::size_t(c - 'a'));
        if (c >= '0' && c <= '9')
            return Key(std::size_t(Key::num0) + std::size_t(c - '0'));
    }
    for (const KeyName& k : named_keys)
        if (k.name == lower)
            return k.key;
    return Key::unknown;
}

std::string_view key_name(Key key)
{
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view digits = "0123456789";
    auto i = std::size_t(key);
    if (i >= std::size_t(Key::a) && i <= std::size_t(Key::z))
        return letters.substr(i - std::size_t(Key::a), 1);
    if (i >= std::size_t(Key::num0) && i <= std::size_t(Key::num9))
        return digits.substr(i - std::size_t(Key::num0), 1);
    for (const KeyName& k : named_keys)
        if (k.key == key)
            return k.name;
    // Key::unknown and Key::count_ have no row in the table and end here.
    return "unknown";
}

void InputState::begin_frame()
{
    down_.fill(false);
    up_.fill(false);
    mouse_down_.fill(false);
    mouse_up_.fill(false);
    wheel_ = 0;
    text_.clear();
    // Finished touches are dropped here and not in touch_end, so the game can still read the ended
    // phase during the frame in which it happened.
    std::erase_if(touches_, [](const Touch& t) {
        return t.phase == TouchPhase::ended || t.phase == TouchPhase::canceled;
    });
    for (Touch& t : touches_)
    {
        t.phase = TouchPhase::stationary;
        t.delta = {};
    }
}

void InputState::press_key(Key k)
{
    if (k == Key::unknown)
        return;
    // Repeated presses of a held key raise no second down flag.
    if (!held_[std::size_t(k)])
        down_[std::size_t(k)] = true;
    held_[std::size_t(k)] = true;
}

void InputState::release_key(Key k)
{
    if (k == Key::unknown || !held_[std::size_t(k)])
        return;
    // down_ is left alone, so a key tapped within one frame reports both down and up although it
    // is no longer held.
    held_[std::size_t(k)] = false;
    up_[std::size_t(k)] = true;
}

void InputState::press_mouse(MouseButton b)
{
    if (!mouse_held_[std::size_t(b)])
        mouse_down_[std::size_t(b)] = true;
    mouse_held_[std::size_t(b)] = true;
}

void InputState::release_mouse(MouseButton b)
{
    if (!mouse_held_[std::size_t(b)])
        return;
    mouse_held_[std::size_t(b)] = false;
    mouse_up_[std::size_t(b)] = true;
}

void InputState::set_mouse_position(Vec2 p)
{
    mouse_ = p;
}

void InputState::touch_begin(int finger_id, Vec2 position)
{
    for (Touch& t : touches_)
        if (t.finger_id == finger_id)
        {
            // A finger that never reported its end: start it again rather than keep two.
            t = {finger_id, position, {}, TouchPhase::began};
            return;
        }
    touches_.push_back({finger_id, position, {}, TouchPhase::began});
}

void InputState::touch_move(int finger_id, Vec2 position)
{
    for (Touch& t : touches_)
        if (t.finger_id == finger_id && t.phase != TouchPhase::ended)
        {
            // Deltas add up over a frame: moves from x 10 to 14 and then to 19 give 9, not 5.
            t.delta = t.delta + (position - t.position);
            t.position = position;
            // A new touch stays began even if it moves in the same frame, so the game does not
            // miss its start.
            if (t.phase != TouchPhase::began)
                t.phase = TouchPhase::moved;
            return;
        }
}

void InputState::touch_end(int finger_id, Vec2 position)
{
    for (Touch& t : touches_)
        if (t.finger_id == finger_id)
        {
            t.delta = t.delta + (position - t.position);
            t.position = position;
            t.phase = TouchPhase::ended;
            return;
        }
}

void InputState::update_axes(float dt)
{
    // Two keys for the same direction count once, and opposite directions cancel to 0, which lets
    // the axis fall back at axis_gravity.
    auto target = [&](Key neg_a, Key neg_b, Key pos_a, Key pos_b) {
        float v = 0;
        if (key(pos_a) || key(pos_b))
            v += 1;
        if (key(neg_a) || key(neg_b))
            v -= 1;
        return v;
    };
    float th = target(Key::a, Key::left, Key::d, Key::right);
    float tv = target(Key::s, Key::down, Key::w, Key::up);
    auto step = [&](float value, float t) {
        // Reversing direction snaps through zero first, as players expect from a stick.
        if (t != 0 && value != 0 && (t > 0) != (value > 0))
            value = 0;
        // At a sensitivity of 3 and a dt of 0.1, an axis at 0.8 with the opposite key held is
        // first set to 0 and then reaches -0.3 in the same call.
        float rate = t == 0 ? axis_gravity : axis_sensitivity;
        return move_toward(value, t, rate * dt);
    };
    horizontal_ = step(horizontal_, th);
    vertical_ = step(vertical_, tv);
}

float InputState::axis(std::string_view name) const
{
    if (name == "Horizontal")
        return horizontal_;
    if (name == "Vertical")
        return vertical_;
    return 0;
}

} // namespace platform
