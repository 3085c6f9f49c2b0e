// Test worlds and temporary folders.
#include "support/test_world.h"

#include "platform/engine.h"
#include "platform/registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace test
{

std::string assets_dir()
{
    const char* env = std::getenv("ARENA_ASSETS");
    return env && *env ? env : ARENA_ASSETS_DEFAULT;
}

std::unique_ptr<platform::World> make_engine_world(const std::string& dir, void (*extra)(platform::Registry&))
{
    auto r = std::make_unique<platform::Registry>();
    platform::register_engine_components(*r);
    if (extra)
        extra(*r);
    platform::WorldDef def;
    def.assets_dir = dir.empty() ? assets_dir() : dir;
    // The layers the test scenes use.
    def.layers = {"players", "items", "ragdoll", "ui"};
    auto w = platform::make_world(def, std::move(r));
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

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "arena-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& text) const
{
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

} // namespace test
