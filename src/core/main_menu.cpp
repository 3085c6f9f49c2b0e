// main_menu's construction and its creation: survive scene changes, hear scene loads, find every window.
#include "core/main_menu.h"

#include "platform/assets.h"
#include "platform/dump.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

// Sets up the controller in two steps. Construction only makes an empty local player record and
// sets the "lobby" state, while on_create does whatever needs the scene object: it registers with
// the world and the net client, then resolves its child objects through need_child and
// need_component. Both helpers report a missing piece as a content error and return null, and both
// accept a null parent, so one absent window does not stop the lookups after it. dump_state later
// writes out the state and collections without changing them.
main_menu::main_menu() : my_player(std::make_shared<PlayerData>()), state("lobby")
{
}

// A null `under` counts as not found, so the result of a failed lookup can be passed straight in
// as the next parent. The report then has no parent path to prefix: if "weapons" is missing, the
// lookup below it is reported as plain "scroll/cards".
SceneObject* main_menu::need_child(SceneObject* under, const char* path)
{
    SceneObject* found = under ? under->find_child(path) : nullptr;
    if (!found)
    {
        std::string where = under ? under->path() + "/" + path : std::string(path);
        world().report_content_error(Error{world().assets().file_path("scenes", world().scene_name()), where,
                                           "the game controller needs this child object"});
    }
    return found;
}

// Null has two causes, each reported once: a missing child is reported by need_child, so this
// returns silently, while a child without a T is reported here under its own path.
template <typename T> T* main_menu::need_component(SceneObject* under, const char* path)
{
    SceneObject* o = need_child(under, path);
    if (!o)
        return nullptr;
    T* c = o->get_component<T>();
    if (!c)
        world().report_content_error(Error{world().assets().file_path("scenes", world().scene_name()), o->path(),
                                           "this object lacks the UI component the game controller needs"});
    return c;
}

void main_menu::on_create()
{
    World& w = world();
    w.keep_across_scenes(object());
    // The callback holds a bare `this`, so it must not run after the controller is destroyed.
    w.on_scene_loaded(*this, [this](const std::string& scene) { SceneLoaded(scene); });
    w.net().add_listener(*this, *this);

    SceneObject* self = &object();
    // Parents have to be looked up before their children, because each later call reads the Ref
    // that an earlier line filled.
    lobby_window = need_child(self, "lobby");
    characters_window = need_child(self, "characters");
    player_name_input = need_component<UiTextInput>(characters_window.get(), "name_input");
    weapons_root = need_child(self, "weapons");
    weapons_scrool = need_child(weapons_root.get(), "scroll/cards");
    money_root = need_child(self, "money");
    money_window = need_child(money_root.get(), "money_count");
    money_text = need_component<UiLabel>(money_window.get(), "text");
    no_money_window = need_child(money_root.get(), "no_money");
    find_bill();
    rooms_window = need_child(self, "rooms_list");
    wait_rooms_image = need_child(rooms_window.get(), "wait");
    rooms_scrool = need_child(rooms_window.get(), "list/b");
    get_start_weapon_root = need_child(rooms_window.get(), "start_weapon");
    get_start_weapon_button = need_child(get_start_weapon_root.get(), "get");
    get_start_weapon_ico = need_component<UiImage>(get_start_weapon_root.get(), "ico");
    // This "get" sits under the icon's object, not beside get_start_weapon_button. need_component
    // returned a component, so the step back to its object is guarded against a missing icon.
    get_start_weapon_get = need_child(get_start_weapon_ico ? &get_start_weapon_ico->object() : nullptr, "get");
    wait_respawn_window = need_child(self, "wait_respawn");
    armor_button = need_child(wait_respawn_window.get(), "armor");
    killer_name_window = need_child(wait_respawn_window.get(), "killer");
    killer_name = need_component<UiLabel>(killer_name_window.get(), "name");
    respawn_seconds = need_component<UiLabel>(wait_respawn_window.get(), "seconds");
    game_main_window = need_child(self, "game_window");
    player_controlls_window = need_child(game_main_window.get(), "game_controls");
    player_list_root = need_child(game_main_window.get(), "players_list");
    players_infos_rect = need_child(game_main_window.get(), "infos");
    weapons_buttons_root = need_child(player_controlls_window.get(), "weapons");
    chat = need_child(game_main_window.get(), "chat");
    chat_root = need_child(chat.get(), "chat_root");
    chat_input = need_component<UiTextInput>(chat.get(), "input");
    connect_error = need_child(self, "connect_error");
    exit_from_game_window = need_child(self, "exit_q");

    if (SceneObject* buttons = weapons_buttons_root.get())
    {
        std::size_t n = buttons->child_count();
        // The two vectors run in parallel: index i is the same slot in both. A button without a
        // "bn" label leaves a null entry instead of being skipped, so later slots keep their
        // index. Without the weapons root both stay empty.
        weapons_buttons.resize(n);
        weapon_buttons_bullets_texts.resize(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            weapons_buttons[i] = buttons->child(i);
            weapon_buttons_bullets_texts[i] = need_component<UiLabel>(buttons->child(i), "bn");
        }
    }

    loading_splash = need_child(self, "loading");
    if (SceneObject* splash = loading_splash.get())
        splash->set_active(true);
}

void main_menu::dump_state(DumpWriter& out) const
{
    out.field("state", state);
    out.field("timer", timer);
    // The field is left out of the dump when the label is missing.
    if (const UiLabel* l = respawn_seconds.get())
        out.field("respawn_seconds", l->text);
    out.field("respawn_time", respawn_time);
    // No room and a room without a name both come out as an empty string.
    out.field("temp_room", temp_room && temp_room->name ? *temp_room->name : std::string());
    out.field("menu_character", bool(menu_character));
    dump_profile(out);
    out.begin("sizes");
    out.field("rooms", int(rooms.size()));
    out.field("bots", int(bots.size()));
    out.field("my_bots", int(my_bots.size()));
    out.field("all_players", int(all_players.size()));
    out.field("players_list", int(players_list.size()));
    out.field("chat_massages", int(chat_massages.size()));
    out.field("level_objects", int(level_objects.size()));
    out.field("spawn_points", int(spawn_points.size()));
    out.field("weapons_buttons", int(weapons_buttons.size()));
    out.end();
    out.begin_array("rooms");
    for (const auto& r : rooms)
    {
        out.begin_element();
        out.field("name", r->name.value_or(""));
        out.field("players_count", r->players_count);
        out.field("max_players", r->max_players);
        out.field("bots_count", r->bots_count);
        out.end();
    }
    out.end();
    dump_match(out);
}

} // namespace game
