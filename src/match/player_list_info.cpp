// The kill list's row: "name kills", in its own colour for the local player.
#include "match/player_list_info.h"

#include "platform/dump.h"
#include "platform/ui.h"

#include <climits>

namespace game
{

using namespace platform;

void player_list_info::Init(int i, const std::string& n, int k, bool is_my)
{
    kills = k;
    txt = object().get_component_in_children<UiLabel>(true);
    if (UiLabel* t = txt.get())
    {
        t->text = n + " " + std::to_string(k);
        if (is_my)
            t->color = my_color;
    }
    player_name = n;
    id = i;
}

void player_list_info::AddKill()
{
    if (kills < INT_MAX)
        kills += 1;
    if (UiLabel* t = txt.get())
        t->text = player_name + " " + std::to_string(kills);
}

void player_list_info::dump_state(DumpWriter& out) const
{
    out.field("net_id", id);
    out.field("name", player_name);
    out.field("kills", kills);
}

} // namespace game
