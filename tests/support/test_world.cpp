// Test worlds.
#include "support/test_world.h"

#include "platform/engine.h"
#include "platform/registry.h"

#include <cstdlib>

namespace test
{

std::string assets_dir()
{
    const char* env = std::getenv("ARENA_ASSETS");
    // A variable that is set but empty counts as not set.
    return env && *env ? env : ARENA_ASSETS_DEFAULT;
}

std::unique_ptr<platform::World> make_engine_world(const std::string& dir, void (*extra)(platform::Registry&))
{
    auto r = std::make_unique<platform::Registry>();
    platform::register_engine_components(*r);
    // The extra components must be registered before the registry is moved into the world below;
    // afterwards `r` is null.
    if (extra)
        extra(*r);
    platform::WorldDef def;
    def.assets_dir = dir.empty() ? assets_dir() : dir;
    // The layers the test scenes use.
    def.layers = {"players", "items", "ragdoll", "ui"};
    auto w = platform::make_world(def, std::move(r));
    // Set once the world exists, so it governs what is logged from here on, not what make_world()
    // logs while building.
    w->log().set_level(platform::LogLevel::warning);
    return w;
}

void pump(platform::World& world, int frames, float dt)
{
    for (int i = 0; i < frames; ++i)
    {
        world.input().begin_frame();
        world.step(dt);
    }
}

} // namespace test
