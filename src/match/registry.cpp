// The player registry: the characters of a match, built from records (own ones spawned and announced, others'
// copied from their owners' announcements), members entering and leaving, and the clean-up after a disconnect.
#include "core/main_menu.h"

#include "combat/player_controller.h"
#include "combat/weapon.h"
#include "input/follow_cam.h"
#include "net/event_codes.h"
#include "net/net_view.h"
#include "net/room_event_content.h"

#include "platform/audio_components.h"
#include "platform/world.h"

#include <algorithm>

namespace game
{

using namespace platform;

namespace
{

/// Longest participant name taken from the room, in bytes; the owner's longer name is cut at a character boundary.
constexpr std::size_t max_name_bytes = 32;

bool laser_of(const PlayerData& pd, std::size_t i)
{
    // Short weapon lists (an old save, a designer bot) send false for the weapons they lack.
    if (!pd.weapons_data || i >= pd.weapons_data->size() || !(*pd.weapons_data)[i])
        return false;
    return (*pd.weapons_data)[i]->laser;
}

/// A usable rotation: a record that never had a body holds zeros, which is no rotation at all.
Quat record_rotation(const PlayerData& pd)
{
    Quat q{pd.rx, pd.ry, pd.rz, pd.rw};
    return dot(q, q) > 1e-6f ? normalized(q) : Quat::identity();
}

} // namespace

void main_menu::SetRespawnPos(const std::shared_ptr<PlayerData>& pd)
{
    Vec3 p;
    if (spawn_points.empty())
        world().log().warning("registry", "the level has no spawn points (objects tagged \"SP\"); spawning at the "
                                          "origin");
    else
    {
        int k = world().random().range(0, int(spawn_points.size()));
        if (SceneObject* point = spawn_points[std::size_t(k)].get())
            p = point->position();
    }
    pd->pos_x = p.x;
    pd->pos_y = p.y;
    pd->pos_z = p.z;
    pd->rx = 0;
    pd->ry = 0;
    pd->rz = 0;
    pd->rw = 1;
}

void main_menu::RespawnMyPlayer()
{
    my_player->is_mine = true;
    my_player->weapon_index = 0;
    SetRespawnPos(my_player);
    Respawn(my_player);
}

void main_menu::Respawn(const std::shared_ptr<PlayerData>& pd)
{
    // 1. The previous body goes, and the other members are told before anything of the new one.
    if (SceneObject* old = pd->obj.get())
    {
        SendRemovePlayer(pd->net_id);
        if (net_view* v = old->get_component<net_view>())
            std::erase(all_players, Ref<net_view>(v));
        world().destroy(*old);
        pd->obj = {};
    }

    // 2. The new body.
    if (!players_prefab)
    {
        world().log().error("registry", "no character template (players_prefab) to spawn from");
        return;
    }
    Vec3 at{pd->pos_x, pd->pos_y, pd->pos_z};
    auto made = world().instantiate(*players_prefab, at, record_rotation(*pd));
    if (!made.ok())
    {
        world().log().error("registry", "character: " + made.error().text());
        return;
    }
    SceneObject& body = *made.value();
    body.set_name(pd->name.value_or(""));
    pd->obj = body;
    player_controller* pc = body.get_component<player_controller>();
    net_view* nv = body.get_component<net_view>();
    if (!pc || !nv)
    {
        world().log().error("registry", "the character template lacks a player_controller or a net_view");
        world().destroy(body);
        pd->obj = {};
        return;
    }

    // 3 to 6.
    if (!pd->is_bot)
        pc->Init(pd->is_mine, pd);
    LoadCaracter(body, pd);
    pc->health = pd->health;
    pc->armor = pd->armor;
    all_players.emplace_back(nv);

    // 7 and 8: own characters get a fresh view identifier at every spawn; a copy keeps its owner's.
    if (pd->is_mine)
    {
        pd->view_id = world().net().allocate_view_id();
        if (follow_cam* cam = cam_controll.get())
            cam->target = body;
    }
    if (pd->is_bot)
    {
        pd->view_id = world().net().allocate_view_id();
        pc->InitBot(pd->owner_id, pd, temp_room);
    }
    else if (!pd->is_mine)
        pc->bot_owner_id = pd->owner_id;

    // 9 and 10.
    nv->Init(pd->is_mine, pd->is_bot, pd->name.value_or(""), pd->net_id, pd->view_id);
    int weapons = int(pc->all_weapons.size());
    pd->weapon_index = pd->start_weapon >= 0 && pd->start_weapon < weapons ? pd->start_weapon : 0;

    // 11 and 12: own characters ask for their weapon (it shows when the event comes back) and announce the body.
    if (pd->is_bot || pd->is_mine)
    {
        if (pd->weapon_index < weapons)
            if (weapon* w = pc->all_weapons[std::size_t(pd->weapon_index)].get())
                w->awalable = true;
        pc->ChangeWeapon(pd->weapon_index);
        SendMyPlayerDataToConnectedPlayer(pd, -1, true);
    }
    if (pd->is_mine)
    {
        GetAwalableWeapons();
        if (AudioListener* ears = body.get_component<AudioListener>())
            ears->set_enabled(true);
    }
    // 13: a copy shows its weapon at once; its owner's weapon event went out before the announcement.
    if (!pd->is_bot && !pd->is_mine)
        pc->SetWeapon(pd->weapon_index);

    // 14.
    CreatePlayerInfo(pd);
    AddPlayerToList(pd->net_id, pd->name.value_or(""), pd->kills, pd->is_mine);
}

void main_menu::SendMyPlayerDataToConnectedPlayer(const std::shared_ptr<PlayerData>& pd, int to_id, bool to_others)
{
    if (!pd->weapons_data || pd->weapons_data->empty())
    {
        std::vector<std::shared_ptr<WeaponData>> fresh;
        for (int i = 0; i < 4; ++i)
            fresh.push_back(std::make_shared<WeaponData>());
        pd->weapons_data = std::move(fresh);
    }
    Vec3 pos{pd->pos_x, pd->pos_y, pd->pos_z};
    Quat rot = record_rotation(*pd);
    if (SceneObject* body = pd->obj.get())
    {
        pos = body->position();
        rot = body->rotation();
    }
    Value::ObjectArray data{
        Value(pd->net_id),
        Value(pd->view_id),
        Value(false),
        Value(false),
        Value(pd->skin_index),
        Value(pd->heat_index),
        Value(pd->face_index),
        Value(pd->torso_index),
        Value(pd->name.value_or("")),
        Value(pd->health),
        Value(pd->armor),
        Value(pd->weapon_index),
        Value(pos.x),
        Value(pos.y),
        Value(pos.z),
        Value(rot.x),
        Value(rot.y),
        Value(rot.z),
        Value(rot.w),
        Value(my_kills),
        Value(pd->owner_id),
        Value(laser_of(*pd, 0)),
        Value(laser_of(*pd, 1)),
        Value(laser_of(*pd, 2)),
        Value(laser_of(*pd, 3)),
    };
    EventOptions options;
    if (to_others)
        options.receivers = Receivers::others;
    else
    {
        options.receivers = Receivers::list;
        options.targets = {to_id};
    }
    world().net().raise_event(std::uint8_t(RoomEvent::announce), Value(std::move(data)), std::move(options));
}

void main_menu::SendRemovePlayer(int id)
{
    world().net().raise_event(std::uint8_t(RoomEvent::remove), Value(id), {.receivers = Receivers::others});
}

void main_menu::CreateCustomPlayer(const Value::ObjectArray& data)
{
    // The room events check the shape before this is called; a wrong element still reads as its default.
    auto at = [&](std::size_t i) -> const Value& {
        static const Value none;
        return i < data.size() ? data[i] : none;
    };
    auto pd = std::make_shared<PlayerData>();
    pd->net_id = at(0).as_int().value_or(0);
    pd->view_id = at(1).as_int().value_or(0);
    // Whatever the sender wrote, a received record is always somebody else's character.
    pd->is_mine = false;
    pd->is_bot = false;
    pd->skin_index = at(4).as_int().value_or(0);
    pd->heat_index = at(5).as_int().value_or(0);
    pd->face_index = at(6).as_int().value_or(0);
    pd->torso_index = at(7).as_int().value_or(0);
    pd->name = cut_utf8(at(8).as_string() ? *at(8).as_string() : std::string(), max_name_bytes);
    pd->health = std::max(1, at(9).as_int().value_or(10));
    pd->armor = at(10).as_int().value_or(0);
    pd->weapon_index = at(11).as_int().value_or(0);
    // The owner's weapon event of a spawn arrives before this record and finds no character, so the record's
    // weapon is the one the copy starts with.
    pd->start_weapon = pd->weapon_index;
    pd->pos_x = at(12).as_float().value_or(0);
    pd->pos_y = at(13).as_float().value_or(0);
    pd->pos_z = at(14).as_float().value_or(0);
    pd->rx = at(15).as_float().value_or(0);
    pd->ry = at(16).as_float().value_or(0);
    pd->rz = at(17).as_float().value_or(0);
    pd->rw = at(18).as_float().value_or(1);
    pd->kills = at(19).as_int().value_or(0);
    pd->owner_id = at(20).as_int().value_or(-1000);
    std::vector<std::shared_ptr<WeaponData>> weapons;
    for (std::size_t i = 0; i < 4; ++i)
    {
        auto w = std::make_shared<WeaponData>();
        w->laser = at(21 + i).as_bool().value_or(false);
        weapons.push_back(std::move(w));
    }
    pd->weapons_data = std::move(weapons);
    // A second record for a participant that already has a copy here: a new view identifier is a new body (a
    // greeting crossing a spawn) and replaces the copy; the same one is the same body, so only its record changes
    // and nothing is rebuilt.
    for (const auto& ref : all_players)
    {
        net_view* v = ref.get();
        auto* pc = v ? v->object().get_component<player_controller>() : nullptr;
        if (!pc || v->net_id != pd->net_id || v->is_mine || v->is_bot || !pc->p_data)
            continue;
        const NetworkView* view = v->view.get();
        if (view && view->view_id() == pd->view_id)
        {
            Ref<SceneObject> body = pc->p_data->obj;
            *pc->p_data = *pd;
            pc->p_data->obj = body;
            return;
        }
    }
    RemoveCustomPlayer(pd->net_id);
    Respawn(pd);
}

void main_menu::RemoveCustomPlayer(int id)
{
    // Only copies of other members' characters: this member's own bodies go through Respawn and the clean-up.
    std::erase_if(all_players, [&](const Ref<net_view>& ref) {
        net_view* v = ref.get();
        if (!v)
            return true;
        if (v->net_id != id || v->is_mine || v->is_bot)
            return false;
        // Until the end of the frame the object still hears the room: it names nobody from now on, and its
        // identifier is free at once for a new body of the same participant.
        v->net_id = 0;
        if (NetworkView* view = v->view.get())
            view->set_view_id(0);
        world().destroy(v->object());
        return true;
    });
}

bool main_menu::runs_participant(int sender, int id) const
{
    if (id == sender)
        return true;
    for (const auto& ref : all_players)
        if (const net_view* v = ref.get(); v && v->net_id == id)
            if (const auto* pc = v->object().get_component<player_controller>(); pc && pc->bot_owner_id == sender)
                return true;
    return false;
}

int main_menu::bots_run_by(int member, int except_id) const
{
    std::vector<int> ids;
    for (const auto& ref : all_players)
        if (const net_view* v = ref.get(); v && v->net_id != except_id && v->net_id != member)
            if (const auto* pc = v->object().get_component<player_controller>();
                pc && pc->bot_owner_id == member && std::find(ids.begin(), ids.end(), v->net_id) == ids.end())
                ids.push_back(v->net_id);
    return int(ids.size());
}

void main_menu::on_joined_room()
{
    my_player->net_id = world().net().local_member();
    state = "wait_respawn";
    // Every countdown starts from 0, also when a previous room was left in the middle of one.
    timer = 0;
    ShowRespawnCountdown();
    deaths_awaiting_killer_.clear();
    // Member numbers start afresh in every room: what the last room's members did is written out and forgotten.
    peer_faults.flush(world().log(), world().time().time() + PeerFaults::window);
    peer_faults.clear();
    GetLevelObjects();
    start_task(WaitForBots());
}

void main_menu::on_member_entered(int member)
{
    // A record without a body would be built on the newcomer at a stale place under a stale view identifier, and
    // its first spawn sends no removal: the newcomer hears of such a player at that spawn instead.
    if (my_player->obj)
        SendMyPlayerDataToConnectedPlayer(my_player, member, false);
    SendObjectsIDsToConnectedPlayer(member);
    SendMyBotsToNewPlayer(member);
}

void main_menu::on_member_left(int member)
{
    RemoveCustomPlayer(member);
    RemovePlayerFromList(member);
    RemovePlayerBots(member);
    std::erase(deaths_awaiting_killer_, member);
}

void main_menu::ClearPlayersAfterDisconect()
{
    // A copy of the list: destroying never reaches back into it, but each object must go once.
    std::vector<Ref<net_view>> characters = all_players;
    for (const auto& ref : characters)
        if (net_view* v = ref.get())
            world().destroy(v->object());
    for (auto& bot : my_bots)
        if (SceneObject* o = bot->obj.get())
            world().destroy(*o);
    all_players.clear();
    my_bots.clear();
}

} // namespace game
