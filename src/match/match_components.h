// The match's component types.
#pragma once

#include "platform/registry.h"

namespace game
{

/// Registers level_object, pickuped_object, money_object and player_list_info with their designer fields.
void register_match_components(platform::Registry& registry);

} // namespace game
