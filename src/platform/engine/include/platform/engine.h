// The engine put together: a World with its systems, and a Registry with the engine's own components.
#pragma once

#include "platform/registry.h"
#include "platform/world.h"

#include <memory>

namespace platform
{

/// The engine's own components (UI, colliders, sound sources, ...), registered into every Registry.
void register_engine_components(Registry& registry);

/// A World with every engine system installed, in frame order: the interface (input to clicks), the net client
/// (offline until a link is installed), the physics bridge and the navigation builder. `registry` should hold the
/// engine's components (register_engine_components) and the game's.
[[nodiscard]] std::unique_ptr<World> make_world(WorldDef def, std::unique_ptr<Registry> registry);

} // namespace platform
