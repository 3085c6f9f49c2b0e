// The table of the game's clips, handed to the engine's synthesiser.
#include "core/sounds/clip_catalogue.h"

#include "core/sounds/sounds.h"

namespace game
{

namespace
{
// Holds names and function pointers only, so no samples are made here. A clip is known by its
// string, so the name and its recipe have to change together.
constexpr platform::ClipRecipe recipes[] = {
    {"shot_gun", sounds::shot_gun},
    {"shot_machinegun", sounds::shot_machinegun},
    {"shot_shotgun", sounds::shot_shotgun},
    {"shot_bazooka", sounds::shot_bazooka},
    {"explosion", sounds::explosion},
    {"pickup_weapon", sounds::pickup_weapon},
    {"pickup_ammo", sounds::pickup_ammo},
    {"medkit", sounds::medkit},
    {"armor", sounds::armor},
    {"money", sounds::money},
    {"death_1", sounds::death_1},
    {"death_2", sounds::death_2},
    {"death_3", sounds::death_3},
    {"footsteps_loop", sounds::footsteps_loop},
    {"target_hit", sounds::target_hit},
    {"ui_click", sounds::ui_click},
    {"hit_marker", sounds::hit_marker},
};
} // namespace

std::span<const platform::ClipRecipe> game_clip_recipes()
{
    // The span views the constant table, which lives as long as the program, so callers may keep
    // it.
    return recipes;
}

} // namespace game
