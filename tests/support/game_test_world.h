// Worlds that run the game, for the game's own tests.
#pragma once

#include "support/test_world.h"

namespace test
{

/// A World with the engine's and the game's components and the repository's assets.
std::unique_ptr<platform::World> make_world(std::uint64_t seed = 1);

} // namespace test
