// What a windowed run has on top of a headless one: the window, its renderer, the sound output and the frame they
// draw.
#pragma once

#include "base/result.h"
#include "platform/audio.h"
#include "platform/host/present.h"
#include "platform/host/renderer.h"
#include "platform/host/window.h"
#include "platform/world.h"

#include <memory>
#include <string>
#include <vector>

namespace game
{

class Screen
{
public:
    /// Opens a `width` x `height` window with its renderer, and the sound device when one answers (without one the
    /// game stays silent and the mixer is advanced by hand).
    static platform::Result<std::unique_ptr<Screen>> open(platform::World& world, int width, int height);

    [[nodiscard]] platform::Window& window() { return *window_; }
    [[nodiscard]] bool has_sound() const { return audio_ != nullptr; }
    [[nodiscard]] bool has_captures() const { return !captures_.empty(); }

    /// Captures are written after the frame they were asked in has been drawn, before it is shown; a failure is
    /// logged then.
    void queue_capture(const std::string& path) { captures_.push_back(path); }

    /// Draws the World's frame, writes the captures asked for and shows it; false when a capture failed.
    bool present(platform::World& world);

private:
    // In this order so that sound stops first and the GL context goes last.
    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<platform::Renderer> renderer_;
    std::unique_ptr<platform::AudioDevice> audio_;
    platform::ScenePresenter presenter_;
    platform::RenderFrame frame_;
    std::vector<std::string> captures_;
};

} // namespace game
