// The scoreboard rows of a match.
#include "core/main_menu.h"

#include "platform/world.h"

namespace game
{

// Rows come with the scoreboard; until then there is nothing to remove.
void main_menu::ClearPlayerList()
{
    players_list.clear();
}

} // namespace game
