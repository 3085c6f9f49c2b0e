// The weapon slot buttons of the match HUD: which weapons the local player holds, their bullets, and selection.
#include "combat/player_controller.h"
#include "combat/weapon.h"
#include "core/main_menu.h"

#include "platform/ui.h"

#include <string>

namespace game
{

using namespace platform;

namespace
{
// While the local player waits to respawn its old body is still in the level, but it is no character to play.
player_controller* living_character(const PlayerData& me)
{
    SceneObject* body = me.obj.get();
    player_controller* pc = body ? body->get_component<player_controller>() : nullptr;
    return pc && !pc->is_dead ? pc : nullptr;
}
} // namespace

void main_menu::GetAwalableWeapons()
{
    player_controller* pc = my_player ? living_character(*my_player) : nullptr;
    if (!pc)
        return;
    for (std::size_t i = 0; i < pc->all_weapons.size() && i < weapons_buttons.size(); ++i)
    {
        const weapon* w = pc->all_weapons[i].get();
        if (SceneObject* b = weapons_buttons[i].get())
            b->set_active(w && w->awalable);
    }
    CheckBullets();
}

void main_menu::CheckBullets()
{
    player_controller* pc = my_player ? living_character(*my_player) : nullptr;
    if (!pc)
        return;
    for (std::size_t i = 0; i < pc->all_weapons.size(); ++i)
        if (const weapon* w = pc->all_weapons[i].get())
            RenewBullets(int(i), w->bullets);
}

void main_menu::ChangeWeapon(int i)
{
    player_controller* pc = my_player ? living_character(*my_player) : nullptr;
    if (!pc)
        return;
    pc->ChangeWeapon(i);
    my_player->weapon_index = i;
}

void main_menu::GetNewWeapon(int index)
{
    if (index < 0 || std::size_t(index) >= weapons_buttons.size())
        return;
    if (SceneObject* b = weapons_buttons[std::size_t(index)].get())
        b->set_active(true);
}

void main_menu::RenewBullets(int weapon_index, int c)
{
    if (weapon_index < 0 || std::size_t(weapon_index) >= weapon_buttons_bullets_texts.size())
        return;
    if (UiLabel* text = weapon_buttons_bullets_texts[std::size_t(weapon_index)].get())
        text->text = std::to_string(c);
}

} // namespace game
