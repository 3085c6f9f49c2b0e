// The window's event loop step: device events into the input state, window events into the window's state.
#include "platform/host/window.h"
#include "window_impl.h"

namespace platform
{

// Drains the SDL event queue, turning device events into input state and window events into quit,
// minimised and size state. An event first meets the fullscreen shortcut, then the mapper, and
// reaches the window branch only if the mapper did not take it. The context given to the mapper is
// rebuilt after changes, so later events in the same drain are read against the new sizes.
void Window::poll(InputState& input)
{
    detail::EventContext ctx;
    auto update_context = [&]
    {
        ctx.window_size = {float(impl_->logical_width), float(impl_->logical_height)};
        ctx.drawable_size = {float(width_), float(height_)};
        ctx.platform = input.platform();
        ctx.text_input = text_input_;
    };
    update_context();
    SDL_Event e;
    while (SDL_PollEvent(&e))
    {
        // Key repeats are ignored so a held key toggles once. The event is not consumed: the
        // mapper still sees it.
        if (e.type == SDL_KEYDOWN && !e.key.repeat && fullscreen_keys_)
        {
            SDL_Keycode k = e.key.keysym.sym;
            bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            if (k == SDLK_F11 || (alt && (k == SDLK_RETURN || k == SDLK_KP_ENTER)))
            {
                set_fullscreen(!fullscreen_);
                update_context();
            }
        }
        if (impl_->mapper.apply(e, ctx, input))
            continue;
        if (e.type == SDL_QUIT)
        {
            quit_ = true;
        }
        else if (e.type == SDL_WINDOWEVENT)
        {
            switch (e.window.event)
            {
            case SDL_WINDOWEVENT_CLOSE: quit_ = true; break;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN: minimised_ = true; break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN:
                minimised_ = false;
                refresh_size();
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED: refresh_size(); break;
            default: break;
            }
            update_context();
        }
    }
}

} // namespace platform
