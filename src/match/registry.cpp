// The player registry: the local player's spawns, members entering and leaving, the characters of a match.
#include "core/main_menu.h"

#include "platform/world.h"

namespace game
{

using namespace platform;

// Spawning comes with the character; until then the countdown ends with no body.
void main_menu::RespawnMyPlayer()
{
}

void main_menu::on_joined_room()
{
}

void main_menu::on_member_entered(int)
{
}

void main_menu::on_member_left(int)
{
}

void main_menu::ClearPlayersAfterDisconect()
{
    // The characters in all_players are destroyed here once characters carry their network view.
    for (auto& bot : my_bots)
        if (SceneObject* o = bot->obj.get())
            world().destroy(*o);
    all_players.clear();
    my_bots.clear();
}

} // namespace game
