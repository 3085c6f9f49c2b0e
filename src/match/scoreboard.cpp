// The scoreboard rows of a match.
#include "core/main_menu.h"

#include "platform/world.h"

namespace game
{

// Rows come with the scoreboard; until then there is nothing to remove.
void main_menu::ClearPlayerList()
{
}

// The scoreboard comes with its rows; until then a participant gets no row.
void main_menu::AddPlayerToList(int, const std::string&, int, bool)
{
}

// The scoreboard comes with its rows; until then there is no row to remove.
void main_menu::RemovePlayerFromList(int)
{
}

} // namespace game
