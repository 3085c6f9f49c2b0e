// Worlds for tests: the game's registry, the repository's assets, frames pumped by hand.
#pragma once

#include "platform/world.h"

#include <memory>
#include <string>

namespace test
{

/// The assets folder of the repository (from ARENA_ASSETS, which CTest sets).
std::string assets_dir();

/// A World with only the engine's components, plus whatever `extra` registers; assets from `dir`.
std::unique_ptr<platform::World> make_engine_world(const std::string& dir = "",
                                                    void (*extra)(platform::Registry&) = nullptr);

/// Runs `frames` frames of `dt` seconds each, starting each with a fresh input frame.
void pump(platform::World& world, int frames, float dt = 0.02f);

/// Runs frames until `done()` holds or `max_frames` pass; returns whether it held.
template <typename F> bool pump_until(platform::World& world, F&& done, int max_frames = 2000, float dt = 0.02f)
{
    for (int i = 0; i < max_frames; ++i)
    {
        if (done())
            return true;
        pump(world, 1, dt);
    }
    return done();
}

} // namespace test
