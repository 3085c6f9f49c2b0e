// The game's sound clips: every name the components play, with the recipe that synthesises it.
#pragma once

#include "platform/audio.h"

#include <span>

namespace game
{

/// "shot_gun", "shot_machinegun", "shot_shotgun", "shot_bazooka", "explosion", "pickup_weapon", "pickup_ammo",
/// "medkit", "armor", "money", "death_1", "death_2", "death_3", "footsteps_loop" (loops seamlessly),
/// "target_hit", "ui_click".
[[nodiscard]] std::span<const platform::ClipRecipe> game_clip_recipes();

} // namespace game
