// The match's part of the controller's dump: the kill list as shown, the chat rows, the local counters.
#include "core/main_menu.h"

#include "match/player_list_info.h"

#include "platform/dump.h"
#include "platform/ui.h"

namespace game
{

using namespace platform;

// Only reads the live lists, so the dump can be taken at any moment without changing the match.
void main_menu::dump_match(DumpWriter& out) const
{
    out.field("my_kills", my_kills);
    out.field("my_deaths", my_deaths);
    out.begin_array("kill_list");
    // The list is written from its back to its front. An entry that resolves to no row leaves no
    // element, so the array can be shorter than players_list.
    for (auto it = players_list.rbegin(); it != players_list.rend(); ++it)
        if (const player_list_info* row = it->get())
        {
            out.begin_element();
            row->dump_state(out);
            out.end();
        }
    out.end();
    out.begin_array("chat");
    for (const auto& ref : chat_massages)
        if (const SceneObject* row = ref.get())
        {
            std::string text;
            // A space goes in only once there is text: labels "Ann" and "hi" give "Ann hi", a row
            // without a name gives "hi".
            for (const char* part : {"name", "mess"})
                if (const SceneObject* o = row->find_child(part))
                    if (const UiLabel* l = o->get_component<UiLabel>())
                        text += (text.empty() ? "" : " ") + l->text;
            out.begin_element();
            out.field("text", text);
            out.end();
        }
    out.end();
}

} // namespace game
