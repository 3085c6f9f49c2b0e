// The upgrade card: finding its parts, showing a record, and its three buttons.
#include "frontend/weapon_card.h"
#include "core/main_menu.h"
#include "frontend/sound_values.h"

#include "platform/dump.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

namespace
{

// A cost of 0 prints "0", while a negative one clears the label, so a price from an earlier level
// does not linger. A missing button or label is skipped.
void set_cost(SceneObject* button, int cost)
{
    SceneObject* c = button ? button->find_child("cost") : nullptr;
    if (UiLabel* label = c ? c->get_component<UiLabel>() : nullptr)
        label->text = cost >= 0 ? std::to_string(cost) : std::string();
}

// Indicator i lights for every level up to and including the current one, so level 0 shows one.
void show_level(const std::array<Ref<SceneObject>, 7>& units, SceneObject* button, int level, int cost)
{
    for (std::size_t i = 0; i < units.size(); ++i)
        if (SceneObject* u = units[i].get())
            if (SceneObject* lit = u->find_child("unit"))
                lit->set_active(int(i) <= level);
    set_cost(button, cost);
    // At level 6 all seven indicators are lit and the button goes away; at 5, six are lit and one
    // purchase is left.
    if (button)
        button->set_active(level < max_weapon_level);
}

// The button is a sibling of the row, so it is reached through the row's parent: "accuracy/units"
// leads to "pluse" under "accuracy". Without the row, every reference is emptied and show_level
// skips them.
void find_units(SceneObject& card, const char* path, std::array<Ref<SceneObject>, 7>& units,
                Ref<SceneObject>& button)
{
    SceneObject* row = card.find_child(path);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = row ? row->child(i) : nullptr;
    button = row && row->parent() ? row->parent()->find_child("pluse") : nullptr;
}

} // namespace

// Runs again after each purchase and when the lobby hands out fresh records, so it looks up every
// part anew. The lookups must come before the show calls, which read those references.
void weapon_card::Init(std::shared_ptr<WeaponData> data, int ac_cost, int sp_cost, int laser_cost)
{
    SceneObject& card = object();
    find_units(card, "accuracy/units", accuracy_units, accuracy_pluse_button);
    find_units(card, "speed/units", speed_units, speed_pluse_button);
    laser_lock = card.find_child("laser/bay/lock");
    main = world().find_component<main_menu>();
    // The record is shared with the weapon, not copied, so a level bought through main_menu is
    // already in it when the card is redrawn.
    if (data)
        weapon_data = std::move(data);

    show_level(accuracy_units, accuracy_pluse_button.get(), weapon_data->accuracy, ac_cost);
    show_level(speed_units, speed_pluse_button.get(), weapon_data->speed, sp_cost);
    set_cost(laser_lock.get(), laser_cost);
    if (SceneObject* lock = laser_lock.get())
        lock->set_active(!weapon_data->laser);
    // "ON" shows once the sight is bought; before, it would only sit under the lock's button.
    if (SceneObject* on = card.find_child("laser/bay/on"))
        on->set_active(weapon_data->laser);
}

// The card changes no level or money itself: main_menu finds the weapon by this name, checks level
// and balance, then calls Init on this card. A name matching no weapon object makes the click do
// nothing.
void weapon_card::PluseAccuracy()
{
    if (main_menu* m = main.get())
        m->PluseWeaponAccuracy(weapon_data->weapon_name.value_or(""), *this);
}

void weapon_card::PluseSpeed()
{
    if (main_menu* m = main.get())
        m->PluseWeaponSpeed(weapon_data->weapon_name.value_or(""), *this);
}

// This first test reads the card's own record; BayWeaponLaser tests the weapon's current one again
// before charging.
void weapon_card::UnlockLaser()
{
    if (weapon_data->laser)
        return;
    if (main_menu* m = main.get())
        m->BayWeaponLaser(weapon_data->weapon_name.value_or(""), *this);
}

void weapon_card::dump_state(DumpWriter& out) const
{
    out.field("weapon_name", weapon_data->weapon_name.value_or(""));
    out.field("accuracy", weapon_data->accuracy);
    out.field("speed", weapon_data->speed);
    out.field("laser", weapon_data->laser);
}

} // namespace game
