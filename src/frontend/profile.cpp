// The player's profile: preferences and the save file.
#include "core/main_menu.h"

namespace game
{

// The save file and the stored name come with the profile; until then the menu starts from the defaults.
void main_menu::LoadPlayerSettings()
{
}

void main_menu::LoadPlayerData(const std::string&)
{
}

} // namespace game
