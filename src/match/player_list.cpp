// The scoreboard rows of the participants.
#include "core/main_menu.h"

namespace game
{

// The scoreboard comes with its rows; until then a participant gets no row.
void main_menu::AddPlayerToList(int, const std::string&, int, bool)
{
}

// The scoreboard comes with its rows; until then there is no row to remove.
void main_menu::RemovePlayerFromList(int)
{
}

} // namespace game
