// The lobby connection: the room list, entering a level's room and every disconnection.
#include "core/main_menu.h"

#include "core/room_info.h"
#include "core/words.h"

#include "platform/assets.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>

namespace game
{

using namespace platform;

namespace
{

// The error window names the cause in a player's words; the details stay in the log.
word_id connect_error_word(DisconnectCause cause)
{
    switch (cause)
    {
    case DisconnectCause::connect_failed: return word_id::service_not_reachable;
    case DisconnectCause::wrong_version: return word_id::wrong_version;
    case DisconnectCause::service_full: return word_id::service_full;
    case DisconnectCause::address_full: return word_id::address_full;
    case DisconnectCause::client_asked:
    case DisconnectCause::timeout:
    case DisconnectCause::closed_by_service: break;
    }
    return word_id::connection_lost;
}

word_id join_error_word(JoinFailure failure)
{
    switch (failure)
    {
    case JoinFailure::room_full: return word_id::room_full;
    case JoinFailure::not_connected: return word_id::connection_lost;
    case JoinFailure::refused: break;
    }
    return word_id::room_refused;
}

// In the device's language: the window's label is filled here, so it carries no word number of its own.
void set_error_text(const Ref<SceneObject>& window, const std::string& text)
{
    SceneObject* w = window.get();
    SceneObject* label_object = w ? w->find_child("panel/text") : nullptr;
    if (auto* label = label_object ? label_object->get_component<UiLabel>() : nullptr)
        label->text = text;
}

} // namespace

void main_menu::ConnectToService()
{
    NetClient& net = world().net();
    // A connection still being made counts as one, so going back and forth does not start a second.
    if (!net.is_connected() && net.state() != ClientState::connecting)
    {
        net.connect("1");
        if (auto* w = wait_rooms_image.get())
            w->set_active(true);
    }
    if (auto* w = lobby_window.get())
        w->set_active(false);
    if (auto* w = rooms_window.get())
        w->set_active(true);
}

void main_menu::DisconnectCloseLevels()
{
    if (auto* w = lobby_window.get())
        w->set_active(true);
    if (auto* w = rooms_window.get())
        w->set_active(false);
}

void main_menu::on_connected_to_master()
{
    NetClient& net = world().net();
    if (net.offline_mode())
        return;
    net.join_lobby();
    offer_start_weapon_on_connect();
}

void main_menu::on_room_list(std::span<const RoomInfo> list)
{
    for (auto& entry : rooms)
    {
        const RoomInfo* listed = nullptr;
        for (const RoomInfo& r : list)
            if (entry->name && r.name == *entry->name)
                listed = &r;
        auto known = std::find_if(listings_.begin(), listings_.end(),
                                  [&](const Listing& l) { return l.level == entry.get(); });
        if (!listed)
        {
            // The room is gone: whoever created it, the level is the designer's again.
            entry->players_count = 0;
            if (known != listings_.end())
            {
                entry->max_players = known->designer_capacity;
                listings_.erase(known);
            }
            continue;
        }
        if (known == listings_.end())
            known = listings_.insert(listings_.end(), Listing{entry.get(), entry->max_players, false});
        // Any client of our version may create the room with any capacity; it shows while the room is listed.
        // A capacity of 0 sets no limit, so the row keeps the designer's number and never reads as full.
        known->unlimited = listed->capacity == 0;
        entry->max_players = known->unlimited ? known->designer_capacity : listed->capacity;
        entry->players_count = listed->member_count;
    }
    RepaintRooms(rooms);
}

const main_menu::Listing* main_menu::listing(const LevelRoom& level) const
{
    for (const Listing& l : listings_)
        if (l.level == &level)
            return &l;
    return nullptr;
}

bool main_menu::room_full(const LevelRoom& level) const
{
    const Listing* l = listing(level);
    if (l && l->unlimited)
        return false;
    // A count above the capacity (a stale list) is as full as an equal one.
    return level.players_count >= level.max_players;
}

int main_menu::designer_capacity(const LevelRoom& level) const
{
    const Listing* l = listing(level);
    return l ? l->designer_capacity : level.max_players;
}

void main_menu::forget_listings()
{
    for (const Listing& l : listings_)
        for (auto& entry : rooms)
            if (entry.get() == l.level)
            {
                entry->max_players = l.designer_capacity;
                entry->players_count = 0;
            }
    listings_.clear();
}

void main_menu::RepaintRooms(const std::vector<std::shared_ptr<LevelRoom>>& levels)
{
    if (auto* w = wait_rooms_image.get())
        w->set_active(false);
    ClearRoomsList();
    SceneObject* list = rooms_scrool.get();
    if (!list || !room_info)
        return;
    for (const auto& level : levels)
    {
        auto row = world().instantiate(*room_info, {}, {}, list);
        if (!row.ok())
        {
            world().log().error("lobby", "room row: " + row.error().text());
            continue;
        }
        game::room_info* info = row.value()->get_component<game::room_info>();
        if (!info)
        {
            world().report_content_error(Error{world().assets().file_path("templates", row.value()->name()),
                                               row.value()->name(), "a room-list row needs a room_info component"});
            return;
        }
        info->Init(level);
    }
}

void main_menu::ClearRoomsList()
{
    SceneObject* list = rooms_scrool.get();
    if (!list)
        return;
    for (std::size_t i = list->child_count(); i-- > 0;)
        world().destroy(*list->child(i));
}

void main_menu::ConnectToRoom(const std::shared_ptr<LevelRoom>& lr)
{
    if (auto* w = wait_respawn_window.get())
        w->set_active(true);
    if (auto* w = killer_name_window.get())
        w->set_active(false);
    if (auto* w = game_main_window.get())
        w->set_active(true);
    // The controls come with the end of the countdown; a previous match may have left them on.
    if (auto* w = player_controlls_window.get())
        w->set_active(false);
    // Created with the designer's capacity, never one a room of another client once listed.
    int capacity = std::clamp(designer_capacity(*lr), 0, 255);
    world().net().join_or_create_room(lr->name.value_or(""), std::uint8_t(capacity));
}

void main_menu::on_disconnected(DisconnectCause cause, const std::string& detail)
{
    world().log().warning("lobby", "disconnected from the room service: " + std::string(cause_name(cause)) +
                                       (detail.empty() ? "" : " (" + detail + ")"));
    set_error_text(connect_error, word_text(world(), connect_error_word(cause)));
    ConnectErrror(cause == DisconnectCause::client_asked);
}

void main_menu::on_join_room_failed(const std::string& cause)
{
    // A full room on a stale list is the usual case. The player sees the error window and goes back to the menu,
    // still connected; the lobby's list comes again so that the room list is live when it is opened.
    world().log().warning("lobby", "the room service refused the room: " + cause);
    set_error_text(connect_error, word_text(world(), join_error_word(world().net().join_failure())));
    ConnectErrror(false);
    world().net().join_lobby();
}

void main_menu::ConnectErrror(bool exit)
{
    timer = 0;
    state = "null";
    stop_all_tasks();
    ClearRoomsList();
    forget_listings();
    ClearPlayersAfterDisconect();
    for (auto* w : {wait_respawn_window.get(), game_main_window.get(), rooms_window.get(),
                    exit_from_game_window.get()})
        if (w)
            w->set_active(false);
    ClearPlayerList();
    // The points go with the level; no late event may reach them.
    level_objects.clear();
    // A level load already on its way must not join a room once we are offline.
    temp_room.reset();
    if (exit)
        ConnectErrorOk();
    else if (auto* w = connect_error.get())
        w->set_active(true);
}

void main_menu::ConnectErrorOk()
{
    if (auto* w = connect_error.get())
        w->set_active(false);
    LoadLevel("lobby", true);
}

} // namespace game
