// Weapon upgrades and money.
#include "core/main_menu.h"

namespace game
{

// The weapon cards come with the upgrades; until then the list stays empty.
void main_menu::FillWeapons()
{
}

// The balance is shown here; saving it comes with the profile's save file.
void main_menu::AddMoney(int count)
{
    my_player->money += count;
    if (platform::UiLabel* t = money_text.get())
        t->text = std::to_string(my_player->money);
}

void main_menu::NoMoney()
{
    if (auto* w = no_money_window.get())
        w->set_active(true);
}

} // namespace game
