// Weapon upgrades and money: the weapon cards, the purchases, the balance and the no-money window.
#include "core/main_menu.h"
#include "core/words.h"
#include "frontend/sound_values.h"
#include "frontend/weapon_card.h"

#include "combat/weapon.h"

#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace game
{

using namespace platform;

namespace
{

// The price of the step up from `level`, or -1 when the designer's table has none (the top level needs none).
int price_at(const std::vector<int>& costs, int level)
{
    return level >= 0 && level < int(costs.size()) ? costs[std::size_t(level)] : -1;
}

void init_card(weapon_card& card, const weapon& w)
{
    card.Init(w.weapon_data, price_at(w.accuracy_costs, w.weapon_data->accuracy),
              price_at(w.speed_costs, w.weapon_data->speed), w.laser_cost);
}

// Names are unique among the template's weapons in our data; the first one named is the one upgraded, so a
// duplicate could never be charged twice for one click.
weapon* weapon_named(const std::vector<Ref<weapon>>& all, const std::string& wname)
{
    for (const auto& r : all)
        if (weapon* w = r.get(); w && w->object().name() == wname && w->weapon_data)
            return w;
    return nullptr;
}

// The card's title in the device's language. A weapon the titles do not know (a designer's new one) shows its
// object's name in capitals, as it did before it had a word.
std::string weapon_title(World& world, const std::string& name)
{
    for (const auto& [weapon_name, id] : weapon_titles)
        if (weapon_name == name)
            return word_text(world, id);
    world.log().warning("upgrades", "no title word for the weapon \"" + name + "\"; its name is shown");
    std::string title = name;
    std::transform(title.begin(), title.end(), title.begin(),
                   [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return title;
}

enum class Level
{
    accuracy,
    speed,
};

} // namespace

void main_menu::FillWeapons()
{
    LoadPlayerWeaponData();
    SceneObject* cards = weapons_scrool.get();
    if (!cards)
        return;
    if (cards->child_count() > 0)
    {
        // Built once per run; a later lobby load hands every card its weapon's fresh record.
        for (std::size_t i = 0; i < cards->child_count() && i < all_weapons.size(); ++i)
            if (weapon_card* card = cards->child(i)->get_component<weapon_card>())
                if (weapon* w = all_weapons[i].get())
                    init_card(*card, *w);
        return;
    }
    if (!weapon_card_prefab)
    {
        world().log().error("upgrades", "no card template (weapon_card_prefab) for the weapons window");
        return;
    }
    for (const auto& r : all_weapons)
    {
        weapon* w = r.get();
        if (!w)
            continue;
        auto made = world().instantiate(*weapon_card_prefab, cards->position(), Quat{}, cards);
        if (!made.ok())
        {
            world().log().error("upgrades", "weapon card: " + made.error().text());
            return;
        }
        SceneObject& o = *made.value();
        o.set_local_scale(Vec3::one());
        o.set_name(w->object().name());
        weapon_card* card = o.get_component<weapon_card>();
        if (!card)
        {
            world().log().error("upgrades", "the card template has no weapon_card");
            world().destroy(o);
            return;
        }
        init_card(*card, *w);
        if (SceneObject* ico = o.find_child("ico"))
            if (UiImage* img = ico->get_component<UiImage>())
                img->icon = w->ico;
        if (SceneObject* title = o.find_child("title"))
            if (UiLabel* label = title->get_component<UiLabel>())
                label->text = weapon_title(world(), w->object().name());
    }
}

void main_menu::OpenWeapons()
{
    if (auto* w = lobby_window.get())
        w->set_active(false);
    if (auto* w = weapons_root.get())
        w->set_active(true);
}

void main_menu::CloseWeapons()
{
    if (auto* w = lobby_window.get())
        w->set_active(true);
    if (auto* w = weapons_root.get())
        w->set_active(false);
    SavePlayerData("ss");
}

namespace
{
void buy_level(main_menu& m, const std::string& wname, weapon_card& card, Level which)
{
    weapon* w = weapon_named(m.all_weapons, wname);
    if (!w)
        return;
    int& level = which == Level::accuracy ? w->weapon_data->accuracy : w->weapon_data->speed;
    const std::vector<int>& costs = which == Level::accuracy ? w->accuracy_costs : w->speed_costs;
    // The top level is the last: a click there (a stale card, a second tap) buys nothing.
    if (level >= max_weapon_level)
        return;
    int cost = price_at(costs, level);
    if (cost < 0)
    {
        m.world().log().error("upgrades", w->object().path() + " has no price for level " + std::to_string(level + 1));
        return;
    }
    if (m.my_player->money < cost)
    {
        m.NoMoney();
        return;
    }
    ++level;
    m.AddMoney(-cost);
    init_card(card, *w);
}
} // namespace

void main_menu::PluseWeaponAccuracy(const std::string& wname, weapon_card& self)
{
    buy_level(*this, wname, self, Level::accuracy);
}

void main_menu::PluseWeaponSpeed(const std::string& wname, weapon_card& self)
{
    buy_level(*this, wname, self, Level::speed);
}

void main_menu::BayWeaponLaser(const std::string& wname, weapon_card& self)
{
    weapon* w = weapon_named(all_weapons, wname);
    // The card's own record may be an older one; the weapon's current record decides.
    if (!w || w->weapon_data->laser)
        return;
    if (my_player->money < w->laser_cost)
    {
        NoMoney();
        return;
    }
    w->weapon_data->laser = true;
    init_card(self, *w);
    AddMoney(-w->laser_cost);
}

void main_menu::AddMoney(int count)
{
    // Never below zero, never past the largest count the file holds.
    std::int64_t sum = std::int64_t(my_player->money) + count;
    my_player->money = int(std::clamp<std::int64_t>(sum, 0, INT_MAX));
    ShowMoneuCount();
    SavePlayerData("ss");
}

void main_menu::ShowMoneuCount()
{
    if (UiLabel* t = money_text.get())
        t->text = std::to_string(my_player->money);
}

void main_menu::NoMoney()
{
    if (auto* w = no_money_window.get())
        w->set_active(true);
}

void main_menu::NoMoneyCansel()
{
    if (auto* w = no_money_window.get())
        w->set_active(false);
}

} // namespace game
