// The front end's component types: the look changers, the upgrade card and the video offer.
#pragma once

#include "platform/registry.h"

namespace game
{

/// Registers character_parts_changer, character_material_changer, weapon_card and billing.
void register_frontend_components(platform::Registry& registry);

} // namespace game
