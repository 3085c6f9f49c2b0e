// The desktop window: an SDL2 window with an OpenGL 3.3 core context, its events turned into the input state.
#pragma once

#include "platform/input.h"
#include "platform/base.h"
#include "base/log.h"
#include "base/math.h"
#include "base/result.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform
{

/// How to open the window.
struct WindowDef
{
    /// The title bar's text.
    std::string title = "Arena";
    /// Client area in screen coordinates; clamped to at least 64 x 64.
    int width = 1280;
    int height = 720;
    bool resizable = true;
    /// Waits for the display's refresh on swap.
    bool vsync = true;
    /// Starts fullscreen at the desktop's resolution.
    bool fullscreen = false;
    /// Multisampling for smoother edges; falls back to none when the display cannot do it.
    int msaa_samples = 4;
    /// F11 and Alt+Enter switch between fullscreen and windowed.
    bool fullscreen_keys = true;
    /// Accepts SDL's off-screen (EGL) video driver. Without it, having no display is an error, as a player who
    /// started the game without a screen wants to hear about `--headless` rather than get an invisible window.
    bool allow_offscreen = false;
    /// What the window shows from the moment it opens until the first frame is drawn, instead of whatever the
    /// display had there.
    Color backdrop{0.05f, 0.06f, 0.09f, 1};
};

/// One window with its GL context, current on the thread that opened it. Only one may exist at a time.
class Window
{
public:
    /// Opens the window. Errors: no display (the text says so and suggests --headless); no OpenGL 3.3 core
    /// context (the text names the version and renderer the driver offers); SDL failures with SDL's reason.
    static Result<std::unique_ptr<Window>> open(const WindowDef& def, Log& log);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// Takes every pending device event into `input` (keys, text, mouse, wheel, fingers; on the android platform
    /// of `input` the left mouse button is also finger 0) and handles the window's own (close, resize, minimise,
    /// fullscreen keys). Does not call input.begin_frame() or update_axes(): the frame loop does, before this.
    void poll(InputState& input);
    /// Shows the frame drawn since the last swap.
    void swap();

    /// True once the close button was pressed or the application was asked to quit.
    [[nodiscard]] bool quit_requested() const { return quit_; }
    void request_quit() { quit_ = true; }

    /// Drawable size in pixels; never below 1 x 1, also while minimised.
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] Vec2 size() const { return {float(width_), float(height_)}; }
    /// True while minimised (or hidden): nothing drawn is seen, so a loop may skip drawing.
    [[nodiscard]] bool minimised() const { return minimised_; }

    [[nodiscard]] bool fullscreen() const { return fullscreen_; }
    /// True when swaps wait for the display's refresh (asked for and granted by the driver), so the swap paces
    /// the frame loop; otherwise the loop paces itself.
    [[nodiscard]] bool vsync() const { return vsync_; }
    /// Fullscreen at the desktop's resolution, or back to the window; a refusal is logged and changes nothing.
    void set_fullscreen(bool on);
    /// SDL text input (with the on-screen keyboard or IME where there is one): on while a text field has focus.
    /// While off, typed characters produce key events only.
    void set_text_input(bool on);
    [[nodiscard]] bool text_input() const { return text_input_; }
    /// Replaces the title bar's text.
    void set_title(std::string_view title);

    /// The GL version and renderer in use, e.g. "4.5 (Core Profile) Mesa 22.3.6, llvmpipe (LLVM 15.0.6, 256 bits)".
    [[nodiscard]] const std::string& gl_description() const { return gl_description_; }
    /// The SDL video driver in use ("x11", "wayland", "offscreen", ...).
    [[nodiscard]] const std::string& video_driver() const { return video_driver_; }

private:
    struct Impl;
    Window(std::unique_ptr<Impl> impl, Log& log);
    void refresh_size();

    std::unique_ptr<Impl> impl_;
    Log& log_;
    std::string gl_description_;
    std::string video_driver_;
    int width_ = 1;
    int height_ = 1;
    bool quit_ = false;
    bool minimised_ = false;
    bool fullscreen_ = false;
    bool vsync_ = false;
    bool fullscreen_keys_ = true;
    bool text_input_ = false;
};

} // namespace platform
