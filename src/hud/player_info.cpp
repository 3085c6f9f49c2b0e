// The overhead name and health label of a participant.
#include "core/main_menu.h"

namespace game
{

// Overhead labels come with the HUD; until then a character has none.
void main_menu::CreatePlayerInfo(const std::shared_ptr<PlayerData>&)
{
}

} // namespace game
