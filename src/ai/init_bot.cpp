// The bot side of the character's setup: a bot this member runs gets its brain.
#include "ai/bot.h"
#include "combat/player_controller.h"
#include "core/main_menu.h"

#include "platform/world.h"

namespace game
{

void player_controller::InitBot(int owner, std::shared_ptr<PlayerData> pd, const std::shared_ptr<LevelRoom>& lr)
{
    p_data = std::move(pd);
    main = world().find_component<main_menu>();
    GetAllWeapons(p_data);
    bot_owner_id = owner;
    is_bot = true;
    inited = true;
    bot& brain = object().add_component<bot>();
    brain.max_map_x = lr ? lr->size_x : 0;
    brain.max_map_z = lr ? lr->size_z : 0;
    brain.Init(p_data ? p_data->bot_reaction_time : 1.0f);
}

} // namespace game
