// The kill list of a match: one row per participant, most kills first.
#include "core/main_menu.h"

#include "match/player_list_info.h"

#include "platform/world.h"

#include <algorithm>
#include <utility>

namespace game
{

using namespace platform;

void main_menu::AddPlayerToList(int id, const std::string& n, int kills, bool is_my)
{
    for (const auto& ref : players_list)
        if (const player_list_info* row = ref.get(); row && row->id == id)
            return;
    SceneObject* panel = player_list_root.get();
    if (!panel || !player_listunit)
        return;
    auto made = world().instantiate(*player_listunit, {}, Quat::identity(), panel);
    if (!made.ok())
    {
        world().log().error("scoreboard", "kill-list row: " + made.error().text());
        return;
    }
    auto* row = made.value()->get_component<player_list_info>();
    if (!row)
    {
        world().log().error("scoreboard", "the kill-list row template has no player_list_info");
        world().destroy(*made.value());
        return;
    }
    row->Init(id, n, kills, is_my);
    players_list.emplace_back(row);
    SortPlayerList();
}

void main_menu::RemovePlayerFromList(int id)
{
    std::erase_if(players_list, [&](const Ref<player_list_info>& ref) {
        player_list_info* row = ref.get();
        if (!row)
            return true;
        if (row->id != id)
            return false;
        world().destroy(row->object());
        return true;
    });
    SortPlayerList();
}

void main_menu::SortPlayerList()
{
    std::erase_if(players_list, [](const Ref<player_list_info>& r) { return !r; });
    // Fewest kills first; equal counts keep the order they were added in. An insertion sort: the list is a room's
    // rows, nearly in order after each kill, and it needs no buffer, where std::stable_sort allocates one at
    // every kill.
    for (std::size_t i = 1; i < players_list.size(); ++i)
        for (std::size_t k = i; k > 0 && players_list[k]->kills < players_list[k - 1]->kills; --k)
            std::swap(players_list[k], players_list[k - 1]);
    SceneObject* panel = player_list_root.get();
    if (!panel)
        return;
    // The panel shows its children in order, so the rows go back in reverse list order: the most kills on top,
    // and among equals the one added later. Passing each row through the panel's parent appends it at the end,
    // behind any fixed children of the panel.
    SceneObject* through = panel->parent();
    for (auto it = players_list.rbegin(); it != players_list.rend(); ++it)
    {
        SceneObject& o = (*it)->object();
        if (o.parent() != panel)
            continue;
        o.set_parent(through, false);
        o.set_parent(panel, false);
    }
}

void main_menu::ClearPlayerList()
{
    for (const auto& ref : players_list)
        if (player_list_info* row = ref.get())
            world().destroy(row->object());
    players_list.clear();
}

} // namespace game
