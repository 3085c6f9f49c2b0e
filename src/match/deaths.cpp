// Deaths, kills and money drops: the owner's death report, the respawn wait with its killer panel and armour
// offer, and the kill and money events every member applies.
#include "core/main_menu.h"

#include "match/player_list_info.h"
#include "net/net_view.h"

#include "platform/object_pool.h"
#include "platform/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game
{

using namespace platform;

namespace
{
constexpr std::uint8_t kill_code = 6;
constexpr std::uint8_t money_code = 7;
constexpr int armor_price = 500;
constexpr int armor_bought = 10;
constexpr int deaths_per_offer = 5;
} // namespace

void main_menu::IAmDead(int killer_id, bool bot, int id, Vec3 pos)
{
    world().log().info("match", format("%s %d died at (%.1f, %.1f, %.1f), killed by %d", bot ? "bot" : "player", id,
                                       double(pos.x), double(pos.y), double(pos.z), killer_id));
    if (bot)
        SetBotToRespawn(id);
    else
    {
        if (auto* w = wait_respawn_window.get())
            w->set_active(true);
        if (auto* w = player_controlls_window.get())
            w->set_active(false);
        my_player->weapon_index = 0;
        my_player->armor = 0;
        CheckGetArmor();
        state = "wait_respawn";
        // The wait is counted from the death, whatever an earlier wait left behind.
        timer = 0;
        ShowRespawnCountdown();
        ShowKillerName(killer_id);
    }
    CreateMoneyFromDeath(id, pos);
    SendMyKiller(killer_id);
}

void main_menu::CheckGetArmor()
{
    my_deaths += 1;
    if (my_deaths == deaths_per_offer)
    {
        my_deaths = 0;
        if (auto* b = armor_button.get())
            b->set_active(true);
    }
}

void main_menu::ShowKillerName(int id)
{
    const net_view* killer = nullptr;
    for (const auto& ref : all_players)
        if (const net_view* v = ref.get(); v && v->net_id == id)
            killer = v;
    // Without a killer in the room (none, or one that has left) the panel would show an earlier death's name.
    if (auto* w = killer_name_window.get())
        w->set_active(killer != nullptr);
    if (killer)
        if (UiLabel* text = killer_name.get())
            text->text = killer->net_name;
}

void main_menu::ShowRespawnCountdown()
{
    UiLabel* l = respawn_seconds.get();
    if (!l)
        return;
    // Blank outside the wait, so the next room's "Get ready..." shows no number left from this one until its
    // own wait starts.
    if (state != "wait_respawn")
    {
        l->text.clear();
        return;
    }
    float left_seconds = std::clamp(respawn_time - timer, 0.0f, 1e6f);
    int left = std::max(1, int(std::ceil(left_seconds - 1e-4f)));
    // Written only when the number changes: the frame's text stays put and allocates nothing.
    char buf[12];
    std::snprintf(buf, sizeof buf, "%d", left);
    if (l->text != buf)
        l->text = buf;
}

void main_menu::GetArmor()
{
    if (my_player->money < armor_price)
    {
        NoMoney();
        return;
    }
    if (auto* b = armor_button.get())
        b->set_active(false);
    AddMoney(-armor_price);
    my_player->armor = armor_bought;
}

void main_menu::SendMyKiller(int killer_id)
{
    world().net().raise_event(kill_code, Value(killer_id));
}

void main_menu::CreateMoneyFromDeath(int id, Vec3 pos)
{
    world().net().raise_event(money_code, Value(Value::ObjectArray{Value(id), Value(pos)}));
}

void main_menu::AddKillToPlayer(int id)
{
    for (const auto& ref : players_list)
        if (player_list_info* row = ref.get(); row && row->id == id)
            row->AddKill();
    if (id == world().net().local_member())
        my_kills += 1;
    SortPlayerList();
}

void main_menu::CreateMoney(const Value::ObjectArray& data)
{
    // The room events have checked the shape: element 1 is a finite position.
    Vec3 at = *data[1].as_vec3();
    if (!money_prefab)
    {
        world().log().warning("deaths", "no money item template (money_prefab): the drop makes nothing");
        return;
    }
    auto made = world().pool().instantiate(money_prefab, at, Quat::identity());
    if (!made.ok())
        world().log().error("deaths", "money item: " + made.error().text());
}

void main_menu::GetMoney()
{
    AddMoney(10);
}

bool main_menu::first_death_report(int victim)
{
    std::erase_if(reported_deaths_, [](const Ref<net_view>& r) { return !r; });
    // The body is the participant's latest character here, as every other look-up by identity takes it.
    const net_view* body = nullptr;
    for (const auto& ref : all_players)
        if (const net_view* v = ref.get(); v && v->net_id == victim)
            body = v;
    if (!body)
        return false;
    for (const auto& r : reported_deaths_)
        if (r.get() == body)
            return false;
    reported_deaths_.emplace_back(body);
    return true;
}

} // namespace game
