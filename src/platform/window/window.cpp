// Opening the SDL2 window with its OpenGL 3.3 core context, and the window's own settings.
#include "platform/host/window.h"

#include "window_impl.h"

#include <epoxy/gl.h>

#include <cstdlib>

namespace platform
{

namespace
{

// Opens an SDL window with an OpenGL 3.3 core context and changes its settings afterwards.
// Window::open goes in a fixed order: look for a display, start SDL video, set the GL attributes,
// create the window, create the context, and only then build the Window. Handles go into an Impl
// as soon as they are obtained, so an early error return releases just what exists through its
// destructor. refresh_size brings the stored sizes up to date after opening and after a fullscreen
// change.
const char* gl_string(GLenum name)
{
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    // glGetString returns null when it fails, and a std::string must not be built from null.
    return s ? s : "unknown";
}

// A variable set to an empty string counts as unset.
bool set(const char* variable) { return std::getenv(variable) && *std::getenv(variable); }

// What a context without our requirements offers, to tell the player why the game cannot run.
std::string probe_available_gl(SDL_Window* window)
{
    // Clears the 3.3 core request, so the driver hands out whatever context it gives by default.
    SDL_GL_ResetAttributes();
    SDL_GLContext any = SDL_GL_CreateContext(window);
    if (!any)
        return std::string("no OpenGL context at all (") + SDL_GetError() + ")";
    std::string text = std::string("OpenGL ") + gl_string(GL_VERSION) + " on " + gl_string(GL_RENDERER);
    SDL_GL_DeleteContext(any);
    return text;
}

} // namespace

// Releases in reverse order of creation. Each test skips a step that open did not reach.
Window::Impl::~Impl()
{
    if (context)
        SDL_GL_DeleteContext(context);
    if (window)
        SDL_DestroyWindow(window);
    if (video)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Window::Window(std::unique_ptr<Impl> impl, Log& log) : impl_(std::move(impl)), log_(log) {}
// Defined where Impl is a complete type, which the unique_ptr needs to destroy it.
Window::~Window() = default;

Result<std::unique_ptr<Window>> Window::open(const WindowDef& def, Log& log)
{
    const std::string headless_hint = "; run the game with --headless to play without a window";
    bool driver_forced = set("SDL_VIDEODRIVER");
    // A forced SDL driver may need neither display variable, so it skips this check.
    if (!driver_forced && !set("DISPLAY") && !set("WAYLAND_DISPLAY") && !def.allow_offscreen)
        return Error{"window", "",
                     "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)" + headless_hint};

    auto impl = std::make_unique<Impl>();
    // SDL would otherwise turn the mouse into touches and touches into mouse clicks behind our back.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return Error{"window", "", std::string("cannot open the display: ") + SDL_GetError() + headless_hint};
    // Set only after success, so the destructor's SDL_QuitSubSystem matches an SDL_InitSubSystem
    // that worked.
    impl->video = true;
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none";
    // SDL can succeed with a driver that shows nothing on screen. That counts as a failure unless
    // the variable forced a driver or the caller allows offscreen use.
    if ((driver == "offscreen" || driver == "dummy") && !driver_forced && !def.allow_offscreen)
        return Error{"window", "", "no display found (SDL fell back to its " + driver + " driver)" + headless_hint};

    int width = std::max(def.width, 64), height = std::max(def.height, 64);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (def.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (def.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // SDL picks the window's pixel format from these attributes, so they must be set before
    // SDL_CreateWindow, and again before the retry without multisampling.
    auto request_core = [&](int samples)
    {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    };
    int samples = std::clamp(def.msaa_samples, 0, 16);
    request_core(samples);
    impl->window =
        SDL_CreateWindow(def.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!impl->window && samples > 0)
    {
        // Some visuals have no multisampling; a window without it beats no window.
        samples = 0;
        request_core(0);
        impl->window =
            SDL_CreateWindow(def.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    }
    if (!impl->window)
        return Error{"window", "", std::string("cannot create the window: ") + SDL_GetError() + headless_hint};

    impl->context = SDL_GL_CreateContext(impl->window);
    if (!impl->context)
        return Error{"window", "",
                     "OpenGL 3.3 core is not available; the driver offers " + probe_available_gl(impl->window)};
    // A context may still be too old or be OpenGL ES. Epoxy reports the version as ten times the
    // major plus the minor number, so 3.3 is 33; it needs the current context made above.
    if (epoxy_gl_version() < 33 || !epoxy_is_desktop_gl())
        return Error{"window", "",
                     std::string("OpenGL 3.3 core is not available; the driver offers OpenGL ") +
                         gl_string(GL_VERSION) + " on " + gl_string(GL_RENDERER)};
    // True only when vsync was asked for and the driver accepted it; a successful switch to no
    // vsync also gives false.
    bool vsync = SDL_GL_SetSwapInterval(def.vsync ? 1 : 0) == 0 && def.vsync;
    if (def.vsync && !vsync)
        log.debug("window", std::string("vsync is not available: ") + SDL_GetError());
    // SDL2 can have text input on from the start; here it stays off until set_text_input asks for
    // it.
    SDL_StopTextInput();
    // Shows the backdrop at once, so the window has defined contents before the first frame is
    // drawn.
    glClearColor(def.backdrop.r, def.backdrop.g, def.backdrop.b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(impl->window);

    // impl is empty from here on; the handles belong to w.
    std::unique_ptr<Window> w(new Window(std::move(impl), log));
    w->video_driver_ = driver;
    w->gl_description_ = std::string(gl_string(GL_VERSION)) + ", " + gl_string(GL_RENDERER);
    w->fullscreen_ = def.fullscreen;
    w->vsync_ = vsync;
    w->fullscreen_keys_ = def.fullscreen_keys;
    w->refresh_size();
    log.info("window", format("%dx%d on %s, OpenGL %s, %d samples", w->width_, w->height_, driver.c_str(),
                              w->gl_description_.c_str(), samples));
    return w;
}

// Drawable size is in pixels, logical size in window units. On a display scaled by 2, a 1280 by
// 720 window has 2560 by 1440 pixels. Both are kept at 1 or more, so dividing by them cannot hit
// zero.
void Window::refresh_size()
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(impl_->window, &w, &h);
    width_ = std::max(w, 1);
    height_ = std::max(h, 1);
    int lw = 0, lh = 0;
    SDL_GetWindowSize(impl_->window, &lw, &lh);
    impl_->logical_width = std::max(lw, 1);
    impl_->logical_height = std::max(lh, 1);
}

void Window::swap() { SDL_GL_SwapWindow(impl_->window); }

void Window::set_fullscreen(bool on)
{
    if (SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
    {
        // fullscreen_ keeps its old value on failure, so the next toggle asks for the same change
        // again.
        log_.warning("window", std::string("cannot change fullscreen: ") + SDL_GetError());
        return;
    }
    fullscreen_ = on;
    refresh_size();
}

void Window::set_text_input(bool on)
{
    if (on == text_input_)
        return;
    text_input_ = on;
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

// The copy adds the terminating null that a string_view does not promise.
void Window::set_title(std::string_view title) { SDL_SetWindowTitle(impl_->window, std::string(title).c_str()); }

} // namespace platform
