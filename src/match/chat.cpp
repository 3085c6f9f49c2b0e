// The chat panel: rows age out one at a time.
#include "core/main_menu.h"

#include "platform/world.h"

namespace game
{

using namespace platform;

void main_menu::ClearChat(bool all)
{
    if (chat_massages.empty())
        return;
    if (all)
    {
        for (auto& row : chat_massages)
            if (SceneObject* o = row.get())
                world().destroy(*o);
        chat_massages.clear();
        return;
    }
    chat_timer += world().time().delta();
    if (chat_timer >= chat_time_clear)
    {
        chat_timer = 0;
        if (SceneObject* o = chat_massages.front().get())
            world().destroy(*o);
        chat_massages.erase(chat_massages.begin());
    }
}

// Chat rows come with the chat panel; until then a line is not shown.
void main_menu::MessageFromLan(int, const std::string&)
{
}

} // namespace game
