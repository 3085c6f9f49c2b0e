// The window, its drawing and sound for a windowed run.
#include "setup/host/screen.h"

#include "platform/ui.h"

namespace game
{

using namespace platform;

// Opens the window, renderer and sound output of a windowed run, then draws and shows the World
// once per call of present. A window or renderer that fails ends the opening with its error.
// Capture paths queued between two calls are written from the next frame drawn.
Result<std::unique_ptr<Screen>> Screen::open(World& world, int width, int height)
{
    auto screen = std::make_unique<Screen>();
    WindowDef wd;
    wd.title = "Arena";
    wd.width = width;
    wd.height = height;
    auto window = Window::open(wd, world.log());
    if (!window.ok())
        return window.error();
    screen->window_ = std::move(window.value());
    auto renderer = Renderer::create(*screen->window_, {}, world.log());
    if (!renderer.ok())
        return renderer.error();
    screen->renderer_ = std::move(renderer.value());
    screen->audio_ = AudioDevice::open(world.audio(), world.log(), {});
    return screen;
}

bool Screen::present(World& world)
{
    world.ui().set_screen_size(window_->width(), window_->height());
    bool ok = true;
    // A minimised window skips the drawing and the swap, unless a capture is queued: that needs a
    // drawn frame to write.
    if (window_->minimised() && captures_.empty())
        return ok;
    presenter_.build(world, frame_, &renderer_->font(), &renderer_->icons());
    renderer_->draw(frame_);
    for (const std::string& path : captures_)
    {
        if (Status s = renderer_->capture_png(path); !s.ok())
        {
            world.log().error("arena", s.error().text());
            ok = false;
        }
        else
            world.log().info("arena", "screenshot " + path);
    }
    // Emptied after a failure too, so a path that cannot be written is tried once and not again on
    // each frame.
    captures_.clear();
    window_->swap();
    return ok;
}

} // namespace game
