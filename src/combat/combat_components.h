// The character's component types, registered by name with their designer fields.
#pragma once

#include "platform/registry.h"

namespace game
{

/// Registers "player_controller", "weapon", "laser", "rocket", "explosion", "locomotion" and "blood".
void register_combat_components(platform::Registry& registry);

} // namespace game
