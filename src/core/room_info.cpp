// room_info: fills a room-list row and sends its click to the controller.
#include "core/room_info.h"

#include "core/main_menu.h"

#include "platform/world.h"

namespace game
{

using namespace platform;

void room_info::Init(std::shared_ptr<LevelRoom> l)
{
    lr = std::move(l);
    main = world().find_component<main_menu>();
    if (SceneObject* o = object().find_child("level_name"))
        level_name_text = o->get_component<UiLabel>();
    if (SceneObject* o = object().find_child("players_count"))
        players_in_level = o->get_component<UiLabel>();
    if (auto* t = level_name_text.get())
        t->text = lr->name.value_or("");
    if (auto* t = players_in_level.get())
        // Counts come from the room list; summed wide so that no listed count can overflow.
        t->text = std::to_string(static_cast<long long>(lr->players_count) + lr->bots_count) + "/" +
                  std::to_string(lr->max_players);
    main_menu* m = main.get();
    if (m ? m->room_full(*lr) : lr->players_count >= lr->max_players)
        if (SceneObject* join = object().find_child("connect"))
            join->set_active(false);
}

void room_info::Click()
{
    if (main_menu* m = main.get())
        m->LoadLevelFromRoom(lr);
}

} // namespace game
