// The bots this member brings into the level: spawning them from the bot table, respawning them after a death,
// greeting newcomers with them, removing a leaver's bots, and two members that took the same entry.
#include "core/main_menu.h"

#include "combat/player_controller.h"
#include "net/net_view.h"

#include "platform/world.h"

#include <algorithm>

namespace game
{

using namespace platform;

namespace
{

/// Seconds between joining a room and spawning this member's bots: the other members' bots are known by then.
constexpr float bots_wait = 5.0f;

/// An identity a bot can never have: the sentinels, and every number the room service gives a member (from 1 up).
bool reserved_bot_id(int id)
{
    return id >= 0 || id == -1 || id == -1000;
}

} // namespace

Task main_menu::WaitForBots()
{
    bots_awaiting_respawn_.clear();
    co_await wait_seconds(bots_wait);
    SpawnBots(temp_room ? temp_room->bots_count : 0);
}

void main_menu::SpawnBots(int count)
{
    // 1. Every character of the level, living or dead, own or remote.
    std::vector<player_controller*> characters;
    world().find_components(characters, true);
    auto in_level = [&](int id) {
        return std::any_of(characters.begin(), characters.end(), [&](const player_controller* pc) {
            const net_view* v = pc->nv.get();
            return v && v->net_id == id;
        });
    };

    // 2. The table entries not in the level yet, in table order. An entry whose identity could clash with a
    // member number or a sentinel would cross every per-participant event, so it never plays.
    std::vector<std::shared_ptr<PlayerData>> candidates;
    for (const auto& pd : bots)
    {
        if (!pd)
            continue;
        if (reserved_bot_id(pd->net_id))
        {
            world().log().warning("bots", format("bot table entry %s has the identity %d, which a member or \"none\" "
                                                 "may have; it is left out",
                                                 pd->name.value_or("").c_str(), pd->net_id));
            continue;
        }
        bool twice = std::any_of(candidates.begin(), candidates.end(),
                                 [&](const auto& other) { return other->net_id == pd->net_id; });
        if (!twice && !in_level(pd->net_id))
            candidates.push_back(pd);
    }

    // 3 and 4.
    count = std::min(count, int(candidates.size()));
    for (int i = 0; i < count; ++i)
    {
        int k = world().random().range(0, int(candidates.size()));
        std::shared_ptr<PlayerData> pd = candidates[std::size_t(k)];
        candidates.erase(candidates.begin() + k);
        RespawnBot(pd);
    }
}

void main_menu::RespawnBot(const std::shared_ptr<PlayerData>& pd)
{
    pd->owner_id = my_player->net_id;
    pd->weapon_index = 0;
    SetRespawnPos(pd);
    my_bots.push_back(pd);
    Respawn(pd);
}

void main_menu::SetBotToRespawn(int id)
{
    for (const auto& pd : my_bots)
    {
        if (pd->net_id != id)
            continue;
        // Two reports of one death would rebuild the bot twice.
        if (std::find(bots_awaiting_respawn_.begin(), bots_awaiting_respawn_.end(), id) != bots_awaiting_respawn_.end())
            continue;
        bots_awaiting_respawn_.push_back(id);
        pd->weapon_index = 0;
        SetRespawnPos(pd);
        start_task(WaitRespawnBot(pd));
    }
}

Task main_menu::WaitRespawnBot(std::shared_ptr<PlayerData> bot_data)
{
    float wait = respawn_time;
    co_await wait_seconds(wait);
    std::erase(bots_awaiting_respawn_, bot_data->net_id);
    // A bot given up meanwhile (its identity went to another member's bot) stays gone.
    if (std::find(my_bots.begin(), my_bots.end(), bot_data) != my_bots.end())
        Respawn(bot_data);
}

void main_menu::SendMyBotsToNewPlayer(int target_player)
{
    for (const auto& pd : my_bots)
    {
        // A dead bot is announced to everybody, the newcomer included, when it respawns; greeting with its body
        // would leave the newcomer a living copy at the place of death until then.
        const SceneObject* body = pd->obj.get();
        const player_controller* pc = body ? body->get_component<player_controller>() : nullptr;
        if (pc && !pc->is_dead)
            SendMyPlayerDataToConnectedPlayer(pd, target_player, false);
    }
}

void main_menu::RemovePlayerBots(int id)
{
    // The identities first: removing one participant destroys every copy of it, and the walk must not meet them.
    std::vector<player_controller*> characters;
    world().find_components(characters, true);
    std::vector<int> leaving;
    for (const player_controller* pc : characters)
    {
        const net_view* v = pc->nv.get();
        if (!v || pc->bot_owner_id != id || pc->is_bot || v->is_mine || v->net_id == 0)
            continue;
        world().log().info("bots", v->net_name);
        if (std::find(leaving.begin(), leaving.end(), v->net_id) == leaving.end())
            leaving.push_back(v->net_id);
    }
    for (int net_id : leaving)
    {
        RemovePlayerFromList(net_id);
        RemoveCustomPlayer(net_id);
    }
}

bool main_menu::accept_bot_record(int sender, int id)
{
    // Two members that spawn their bots at nearly the same time may take the same table entry. The higher member
    // number gives its bot up and takes another free entry; the lower one keeps its own and drops the record.
    for (auto it = my_bots.begin(); it != my_bots.end(); ++it)
    {
        if ((*it)->net_id != id)
            continue;
        if (my_player->net_id < sender)
        {
            world().log().warning("bots", format("member %d announced bot %d, which this member runs; the "
                                                 "higher member number gives its bot up",
                                                 sender, id));
            return false;
        }
        std::shared_ptr<PlayerData> mine = *it;
        my_bots.erase(it);
        give_up_bot(*mine);
        start_task(ReplaceBot());
        return true;
    }
    return true;
}

void main_menu::give_up_bot(PlayerData& pd)
{
    world().log().info("bots", format("bot %d (%s) goes to another member; this member takes another", pd.net_id,
                                      pd.name.value_or("").c_str()));
    SceneObject* body = pd.obj.get();
    if (!body)
        return;
    SendRemovePlayer(pd.net_id);
    if (net_view* v = body->get_component<net_view>())
    {
        std::erase(all_players, Ref<net_view>(v));
        // Until the end of the frame the body still exists: it must not answer to the identity any more.
        v->net_id = 0;
        if (NetworkView* view = v->view.get())
            view->set_view_id(0);
    }
    RemovePlayerFromList(pd.net_id);
    world().destroy(*body);
    pd.obj = {};
}

Task main_menu::ReplaceBot()
{
    // The other member's copy of the bot is built after this returns; one frame later it is in the level.
    co_await next_frame();
    SpawnBots(1);
}

} // namespace game
