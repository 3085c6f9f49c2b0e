// The HUD's and the utilities' component types, registered by name with their designer fields.
#pragma once

#include "platform/registry.h"

namespace game
{

/// Registers "terget", "time_destroy", "random_sound", "screehoter", "fps_counter", "test", the overhead label
/// "player_info", the local player's "hit_feedback", the sticks "joy" with their "orientation_layout" and the camera "follow_cam".
void register_hud_components(platform::Registry& registry);

} // namespace game
