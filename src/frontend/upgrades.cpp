// Weapon upgrades and money.
#include "core/main_menu.h"

namespace game
{

// The weapon cards come with the upgrades; until then the list stays empty.
void main_menu::FillWeapons()
{
}

} // namespace game
