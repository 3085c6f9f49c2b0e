// The start-weapon offer on the controller: the panel in the room list, the drawn weapon and the grant.
#include "core/main_menu.h"
#include "frontend/billing.h"

#include "combat/weapon.h"

#include "platform/net_client.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

// Until this has run, bill is empty, and both the offer on connect and the button's request do
// nothing.
void main_menu::find_bill()
{
    bill = object().get_component<billing>();
}

// Asks billing for an offer only while the panel exists and is hidden, so an offer already on
// screen is not asked for again.
void main_menu::offer_start_weapon_on_connect()
{
    SceneObject* root = get_start_weapon_root.get();
    if (billing* b = bill.get(); b && root && !root->active_in_hierarchy())
        b->CanGetStartWeapon();
}

// Puts the panel back to its unclaimed state, undoing the swap GetStartWeaponResult makes after a
// grant.
void main_menu::CanGetStartWeapon()
{
    if (auto* o = get_start_weapon_root.get())
        o->set_active(true);
    if (auto* o = get_start_weapon_get.get())
        o->set_active(false);
    if (auto* o = get_start_weapon_button.get())
        o->set_active(true);
    // The draw is kept because GetStartWeaponResult grants this same index later; drawing again
    // there could give a weapon other than the one pictured.
    temp_start_weapon_for_get = ChoseStartWeapon();
    std::size_t i = std::size_t(temp_start_weapon_for_get);
    if (UiImage* ico = get_start_weapon_ico.get(); ico && i < all_weapons.size())
        if (weapon* w = all_weapons[i].get())
            ico->icon = w->ico;
}

int main_menu::ChoseStartWeapon()
{
    return world().random().range(1, 3);
}

void main_menu::GetStartWeapon()
{
    if (billing* b = bill.get())
        b->ShowVideoForStartWeapon();
}

// A false result leaves the panel and the player's start weapon as they were. On true, my_player
// must already be set.
void main_menu::GetStartWeaponResult(bool r)
{
    if (!r)
        return;
    if (auto* o = get_start_weapon_get.get())
        o->set_active(true);
    if (auto* o = get_start_weapon_button.get())
        o->set_active(false);
    my_player->start_weapon = temp_start_weapon_for_get;
}

} // namespace game
