// SDL key codes to our keys.
#include "input_mapping.h"

namespace platform::detail
{

// Tries the character the layout produces first, then named keys, then the physical position, and
// gives Key::unknown if none match. The order matters: on an AZERTY layout the key in the Q
// position reports SDLK_a and becomes Key::a. is_editing_key() picks the keys that EventMapper
// lets auto-repeat in a focused text field.
Key key_from_sdl(SDL_Keycode sym, SDL_Scancode scancode)
{
    // Relies on Key listing a to z without gaps: SDLK_d is 3 past SDLK_a, so it gives Key::a + 3.
    // Digits and function keys work likewise.
    if (sym >= SDLK_a && sym <= SDLK_z)
        return Key(int(Key::a) + (sym - SDLK_a));
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return Key(int(Key::num0) + (sym - SDLK_0));
    if (sym >= SDLK_F1 && sym <= SDLK_F12)
        return Key(int(Key::f1) + (sym - SDLK_F1));
    switch (sym)
    {
    case SDLK_UP: return Key::up;
    case SDLK_DOWN: return Key::down;
    case SDLK_LEFT: return Key::left;
    case SDLK_RIGHT: return Key::right;
    case SDLK_SPACE: return Key::space;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::enter;
    case SDLK_ESCAPE: return Key::escape;
    case SDLK_TAB: return Key::tab;
    case SDLK_BACKSPACE: return Key::backspace;
    case SDLK_DELETE: return Key::delete_;
    case SDLK_HOME: return Key::home;
    case SDLK_END: return Key::end;
    case SDLK_LSHIFT: return Key::left_shift;
    case SDLK_RSHIFT: return Key::right_shift;
    case SDLK_LCTRL: return Key::left_ctrl;
    case SDLK_RCTRL: return Key::right_ctrl;
    case SDLK_LALT: return Key::left_alt;
    case SDLK_RALT: return Key::right_alt;
    default: break;
    }
    // A Cyrillic or Greek layout reports its own letters; WASD must still move the character.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return Key(int(Key::a) + (scancode - SDL_SCANCODE_A));
    // SDL's scancodes run 1 to 9 and then 0, so zero needs its own test below.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return Key(int(Key::num1) + (scancode - SDL_SCANCODE_1));
    if (scancode == SDL_SCANCODE_0)
        return Key::num0;
    return Key::unknown;
}

bool is_editing_key(Key key)
{
    switch (key)
    {
    case Key::backspace:
    case Key::delete_:
    case Key::left:
    case Key::right:
    case Key::home:
    case Key::end: return true;
    default: return false;
    }
}

} // namespace platform::detail
