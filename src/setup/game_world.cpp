// Every game folder's component list, in one place.
#include "platform/engine.h"
#include "setup/game_world.h"

#include "ai/bot.h"
#include "combat/combat_components.h"
#include "core/main_menu.h"
#include "core/sounds/clip_catalogue.h"
#include "frontend/localisation.h"
#include "frontend/frontend_components.h"
#include "hud/hud_components.h"
#include "match/match_components.h"
#include "net/net_view.h"

namespace game
{

// Builds a World from its definition: clip recipes and layers the caller left empty are filled in,
// then the definition goes to the engine with a fresh registry. The registry takes the engine's
// component types first and the game's own after them.
std::unique_ptr<platform::Registry> make_game_registry()
{
    auto r = std::make_unique<platform::Registry>();
    platform::register_engine_components(*r);
    register_core_components(*r);
    register_net_components(*r);
    register_combat_components(*r);
    register_match_components(*r);
    register_hud_components(*r);
    register_localisation_components(*r);
    register_ai_components(*r);
    register_frontend_components(*r);
    return r;
}

std::unique_ptr<platform::World> make_game_world(platform::WorldDef def)
{
    if (def.clip_recipes.empty())
        def.clip_recipes = game_clip_recipes();
    // A caller's own list is kept whole and not merged with these four, so a definition with one
    // layer gets just that one.
    if (def.layers.empty())
        def.layers = {"players", "items", "ragdoll", "ui"};
    return platform::make_world(std::move(def), make_game_registry());
}

} // namespace game
