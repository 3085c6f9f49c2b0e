// Making a World that runs this game: the engine's components and every game folder's registered.
#pragma once

#include "platform/registry.h"
#include "platform/world.h"

#include <memory>

namespace game
{

/// A registry with the engine's and the game's component types.
std::unique_ptr<platform::Registry> make_game_registry();
/// A World that can load the game's scenes.
std::unique_ptr<platform::World> make_game_world(platform::WorldDef def);

} // namespace game
