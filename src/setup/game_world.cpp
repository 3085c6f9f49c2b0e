// Every game folder's component list, in one place.
#include "setup/game_world.h"

#include "core/main_menu.h"

namespace game
{

std::unique_ptr<platform::Registry> make_game_registry()
{
    auto r = std::make_unique<platform::Registry>();
    platform::register_engine_components(*r);
    register_core_components(*r);
    return r;
}

std::unique_ptr<platform::World> make_game_world(platform::WorldDef def)
{
    return std::make_unique<platform::World>(std::move(def), make_game_registry());
}

} // namespace game
