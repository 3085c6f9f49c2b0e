// The SDL event mapping, fed synthesised events: keys, text, mouse, mouse as finger 0 on a phone, touches.
#include "input_mapping.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace platform::detail
{
namespace
{

// Records the calls the mapping makes, in the order it makes them.
struct Recorder
{
    // One string per call. The tests compare whole lists, so a call that is extra, missing or out
    // of order fails them.
    std::vector<std::string> calls;

    // Default stream formatting prints whole floats without decimals, so 579.0f becomes "579" and
    // the expected strings can stay short.
    static std::string at(Vec2 p)
    {
        std::ostringstream s;
        s << p.x << "," << p.y;
        return s.str();
    }
    void press_key(Key k) { calls.push_back("press " + std::to_string(int(k))); }
    void release_key(Key k) { calls.push_back("release " + std::to_string(int(k))); }
    void press_mouse(MouseButton b) { calls.push_back("mouse down " + std::to_string(int(b))); }
    void release_mouse(MouseButton b) { calls.push_back("mouse up " + std::to_string(int(b))); }
    void set_mouse_position(Vec2 p) { calls.push_back("mouse at " + at(p)); }
    // Borrows the point format with a y of 0, which is why one step reads "wheel 1,0".
    void add_wheel(float steps) { calls.push_back("wheel " + at({steps, 0})); }
    void touch_begin(int f, Vec2 p) { calls.push_back("begin " + std::to_string(f) + " " + at(p)); }
    void touch_move(int f, Vec2 p) { calls.push_back("move " + std::to_string(f) + " " + at(p)); }
    void touch_end(int f, Vec2 p) { calls.push_back("end " + std::to_string(f) + " " + at(p)); }
    void add_text(std::string_view t) { calls.push_back("text " + std::string(t)); }

    // Empties the list as it returns it, so each check sees only the calls made since the last
    // one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

// Formats a key just as press_key and release_key do, so expectations hold whatever numbers the
// enum gives its keys.
std::string key(Key k) { return std::to_string(int(k)); }

SDL_Event key_event(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, bool repeat = false)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// A `which` of 0 stands for an ordinary mouse; SDL_TOUCH_MOUSEID marks an event SDL made up from a
// touch.
SDL_Event mouse_button(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.which = which;
    return e;
}

SDL_Event mouse_motion(int x, int y, Uint32 which = 0)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.which = which;
    return e;
}

// Unlike mouse events, SDL gives finger positions as fractions from 0 to 1, with y growing
// downwards. The default touch device is simply one that is not SDL_MOUSE_TOUCHID.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID touch = 1)
{
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = touch;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// SDL's event holds the text in a fixed array; snprintf cuts longer text to fit and still
// terminates it.
SDL_Event text(const char* utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    return e;
}

// The first size is the window in event coordinates, the second the drawable in pixels. They are
// equal here, so positions are flipped but not scaled.
EventContext window_800x600(Platform platform = Platform::desktop, bool text_input = false)
{
    return {{800, 600}, {800, 600}, platform, text_input};
}

// Four events give two calls: the repeat of a held key is dropped, and so is the release of the
// left arrow, which never went down.
TEST(InputMapping, KeysGoDownOnceAndUp)
{
    EventMapper m;
    Recorder r;
    EventContext ctx = window_800x600();
    m.apply(key_event(SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W), ctx, r);
    m.apply(key_event(SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W, true), ctx, r);
    m.apply(key_event(SDL_KEYUP, SDLK_w, SDL_SCANCODE_W), ctx, r);
    m.apply(key_event(SDL_KEYUP, SDLK_LEFT, SDL_SCANCODE_LEFT), ctx, r);
    EXPECT_EQ(r.take(), (Calls{"press " + key(Key::w), "release " + key(Key::w)}));
}

// The keycode in the Cyrillic row is not a Latin letter, so Key::w can only come from the
// scancode. That keeps movement keys in place on other layouts.
TEST(InputMapping, KeyTable)
{
    struct Case
    {
        const char* name;
        SDL_Keycode sym;
        SDL_Scancode scancode;
        Key expected;
    };
    const Case cases[] = {
        {"letter", SDLK_r, SDL_SCANCODE_R, Key::r},
        {"digit", SDLK_7, SDL_SCANCODE_7, Key::num7},
        {"arrow", SDLK_DOWN, SDL_SCANCODE_DOWN, Key::down},
        {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, Key::enter},
        {"function key", SDLK_F12, SDL_SCANCODE_F12, Key::f12},
        {"cyrillic layout keeps the physical key", 0x0446, SDL_SCANCODE_W, Key::w},
        {"unknown", SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, Key::unknown},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_from_sdl(c.sym, c.scancode), c.expected);
    }
    EventMapper m;
    Recorder r;
    // The result says the event was of a kind the mapper deals with, not that a call was made: an
    // unmapped key gives true and records nothing.
    EXPECT_TRUE(m.apply(key_event(SDL_KEYDOWN, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN), window_800x600(), r));
    EXPECT_TRUE(r.calls.empty());
}

TEST(InputMapping, TextArrivesOnlyWhileAFieldHasFocus)
{
    EventMapper m;
    Recorder r;
    m.apply(text("r"), window_800x600(Platform::desktop, false), r);
    EXPECT_TRUE(r.take().empty());
    m.apply(text("é"), window_800x600(Platform::desktop, true), r);
    EXPECT_EQ(r.take(), (Calls{"text é"}));

    // Held backspace repeats in a focused field, and only there, as a fresh press.
    m.apply(key_event(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), window_800x600(), r);
    // Drops the first press, so the checks below see only what the repeats cause. The mapper still
    // counts backspace as held.
    r.take();
    auto repeat = key_event(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, true);
    m.apply(repeat, window_800x600(Platform::desktop, false), r);
    EXPECT_TRUE(r.take().empty());
    m.apply(repeat, window_800x600(Platform::desktop, true), r);
    // The release comes first: a key already down has to go up before it can count as newly
    // pressed.
    EXPECT_EQ(r.take(), (Calls{"release " + key(Key::backspace), "press " + key(Key::backspace)}));
}

TEST(InputMapping, MousePositionsHaveABottomLeftOrigin)
{
    EventMapper m;
    Recorder r;
    m.apply(mouse_motion(10, 20), window_800x600(), r);
    m.apply(mouse_motion(0, 599), window_800x600(), r);
    // A HiDPI window: event coordinates are half the drawable's pixels.
    m.apply(mouse_motion(10, 20), {{400, 300}, {800, 600}, Platform::desktop, false}, r);
    // The bottom row is 0, so in a window 600 high y is 600 - 1 - 20 = 579. In the HiDPI case the
    // flip is done in window units and then scaled: (300 - 1 - 20) * 2 = 558. Scaling first would
    // give 599 - 40 = 559.
    EXPECT_EQ(r.take(), (Calls{"mouse at 10,579", "mouse at 0,0", "mouse at 20,558"}));

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    // Both wheel fields carry the same step, so the outcome does not depend on which one is read.
    wheel.wheel.preciseY = 1;
    m.apply(wheel, window_800x600(), r);
    // SDL sets this when the reported direction is reversed, so the same step of 1 must come out
    // as -1.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    m.apply(wheel, window_800x600(), r);
    EXPECT_EQ(r.take(), (Calls{"wheel 1,0", "wheel -1,0"}));
}

// On the phone platform the mouse calls are still made, and each left button event adds a touch
// call after them. Motion adds a touch move only because the button is held.
TEST(InputMapping, LeftButtonIsFingerZeroOnlyOnThePhonePlatform)
{
    for (Platform p : {Platform::desktop, Platform::android})
    {
        SCOPED_TRACE(p == Platform::android ? "android" : "desktop");
        EventMapper m;
        Recorder r;
        EventContext ctx = window_800x600(p);
        m.apply(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 100), ctx, r);
        m.apply(mouse_motion(120, 90), ctx, r);
        m.apply(mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 130, 80), ctx, r);
        // The right button never becomes a finger: on both platforms it gives just a position and
        // a button, with y = 599 - 5 = 594.
        m.apply(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 5), ctx, r);
        Calls expected =
            p == Platform::android
                ? Calls{"mouse at 100,499", "mouse down 0", "begin 0 100,499", "mouse at 120,509", "move 0 120,509",
                        "mouse at 130,519", "mouse up 0",   "end 0 130,519",   "mouse at 5,594",   "mouse down 1"}
                : Calls{"mouse at 100,499", "mouse down 0",   "mouse at 120,509", "mouse at 130,519",
                        "mouse up 0",       "mouse at 5,594", "mouse down 1"};
        EXPECT_EQ(r.take(), expected);
    }
}

TEST(InputMapping, FingersGetSmallIdsAndBottomLeftPositions)
{
    EventMapper m;
    Recorder r;
    // Finger fractions span the drawable's size less one, so 801 by 601 gives round numbers: 0.25,
    // 0.25 lands at 0.25 * 800 = 200 and (1 - 0.25) * 600 = 450.
    EventContext ctx{{800, 600}, {801, 601}, Platform::android, false};
    m.apply(finger(SDL_FINGERDOWN, 77, 0.25f, 0.25f), ctx, r);
    m.apply(finger(SDL_FINGERDOWN, 99, 1.0f, 0.0f), ctx, r);
    m.apply(finger(SDL_FINGERMOTION, 77, 0.5f, 0.5f), ctx, r);
    // Lifting finger 77 frees its small id 0, while 99 still holds 1.
    m.apply(finger(SDL_FINGERUP, 77, 0.5f, 1.0f), ctx, r);
    // A finger that never went down has no small id, so its motion makes no call.
    m.apply(finger(SDL_FINGERMOTION, 12345, 0.1f, 0.1f), ctx, r);
    // The new finger takes the lowest free id, 0, not the next unused one, 2.
    m.apply(finger(SDL_FINGERDOWN, 5, 0.0f, 1.0f), ctx, r);
    EXPECT_EQ(r.take(), (Calls{"begin 0 200,450", "begin 1 800,600", "move 0 400,300", "end 0 400,0", "begin 0 0,0"}));
}

// SDL can report one touch as a mouse event as well, and the reverse. Since the left button also
// acts as a finger on this platform, letting the marked copies through would turn one tap into
// two.
TEST(InputMapping, SynthesisedEventsAreNotCountedTwice)
{
    EventMapper m;
    Recorder r;
    EventContext ctx = window_800x600(Platform::android);
    m.apply(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10, SDL_TOUCH_MOUSEID), ctx, r);
    m.apply(mouse_motion(10, 10, SDL_TOUCH_MOUSEID), ctx, r);
    m.apply(finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f, SDL_MOUSE_TOUCHID), ctx, r);
    EXPECT_TRUE(r.take().empty());
}

TEST(InputMapping, LosingFocusReleasesWhatIsHeld)
{
    EventMapper m;
    Recorder r;
    EventContext ctx = window_800x600(Platform::android);
    m.apply(key_event(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A), ctx, r);
    m.apply(mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 599), ctx, r);
    // The held left button already occupies finger 0, so this real finger gets id 1. That is why
    // two touches end below.
    m.apply(finger(SDL_FINGERDOWN, 42, 0.0f, 1.0f), ctx, r);
    r.take();
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // False although releases were made: losing focus is still the window's business too, so the
    // mapper does not claim the event.
    EXPECT_FALSE(m.apply(focus, ctx, r));
    EXPECT_EQ(r.take(), (Calls{"release " + key(Key::a), "mouse up 0", "end 0 0,0", "end 1 0,0"}));
    // Nothing is left held: a key up after that is not released twice.
    m.apply(key_event(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A), ctx, r);
    EXPECT_TRUE(r.take().empty());
}

// Three fingers more than fit go down, and only the first max_fingers are begun.
TEST(InputMapping, TooManyFingersAreDropped)
{
    EventMapper m;
    Recorder r;
    EventContext ctx = window_800x600(Platform::android);
    for (int i = 0; i < EventMapper::max_fingers + 3; ++i)
        m.apply(finger(SDL_FINGERDOWN, 1000 + i, 0.5f, 0.5f), ctx, r);
    EXPECT_EQ(r.take().size(), std::size_t(EventMapper::max_fingers));
    // This is one of the three dropped fingers. As no begin was sent for it, no end may follow.
    m.apply(finger(SDL_FINGERUP, 1000 + EventMapper::max_fingers + 1, 0.5f, 0.5f), ctx, r);
    EXPECT_TRUE(r.take().empty());
}

// False together with no calls is what lets the caller handle resizing and quitting itself.
TEST(InputMapping, WindowEventsAreLeftToTheWindow)
{
    EventMapper m;
    Recorder r;
    SDL_Event resize{};
    resize.type = SDL_WINDOWEVENT;
    resize.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(m.apply(resize, window_800x600(), r));
    EXPECT_FALSE(m.apply(quit, window_800x600(), r));
    EXPECT_TRUE(r.calls.empty());
}

} // namespace
} // namespace platform::detail
