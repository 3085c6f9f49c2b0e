// Deaths, kills and money drops: what the controller does when one of its own characters dies.
#include "core/main_menu.h"

#include "platform/world.h"

namespace game
{

using namespace platform;

// The respawn wait, the killer's name, the money drop and the kill credit come with the match's death handling;
// until then a death of an own character is only written to the log.
void main_menu::IAmDead(int killer_id, bool bot, int id, Vec3 pos)
{
    world().log().info("match", format("%s %d died at (%.1f, %.1f, %.1f), killed by %d", bot ? "bot" : "player", id,
                                       double(pos.x), double(pos.y), double(pos.z), killer_id));
    if (bot)
        SetBotToRespawn(id);
}

// Kill credit comes with the scoreboard; until then a kill report changes nothing.
void main_menu::AddKillToPlayer(int)
{
}

// Money drops come with the money item; until then a drop makes nothing.
void main_menu::CreateMoney(const platform::Value::ObjectArray&)
{
}

} // namespace game
