// Game worlds for tests.
#include "support/game_test_world.h"

#include "setup/game_world.h"

namespace test
{

// Builds a game world from the test assets and the given seed, with its log set to warning level.
std::unique_ptr<platform::World> make_world(std::uint64_t seed)
{
    platform::WorldDef def;
    def.assets_dir = assets_dir();
    def.seed = seed;
    auto w = game::make_game_world(def);
    w->log().set_level(platform::LogLevel::warning);
    return w;
}

} // namespace test
