// The controller's custom room events: one check-and-decode step per code. The content is decoded (its shape and
// the ids its sender may name), then checked against what this member holds, then handed to its handler whole or
// not at all.
#include "core/main_menu.h"

#include "net/event_codes.h"
#include "net/net_view.h"
#include "net/room_event_content.h"

#include "platform/world.h"

#include <algorithm>

namespace game
{

using namespace platform;

void main_menu::drop_event(std::uint8_t code, int sender, const std::string& why)
{
    report_peer(sender, code, why);
}

void main_menu::report_peer(int member, std::uint8_t code, std::string_view what)
{
    peer_faults.report(world().log(), world().time().time(), member, code, what, world().net().event_number());
}

void main_menu::on_event(std::uint8_t code, const Value& content, int sender)
{
    switch (RoomEvent(code))
    {
    case RoomEvent::announce: return on_announcement(content, sender);
    case RoomEvent::remove: return on_removal(content, sender);
    case RoomEvent::level_objects: return on_level_object_table(content, sender);
    case RoomEvent::remove_level_object: return on_level_object_removal(content, sender);
    case RoomEvent::create_level_object: return on_level_object_creation(content, sender);
    case RoomEvent::kill: return on_kill(content, sender);
    case RoomEvent::money: return on_money_drop(content, sender);
    case RoomEvent::chat: return on_chat_line(content, sender);
    }
    // Codes 10 to 13 belong to the character views, which hear every event themselves; the rest are nobody's.
}

void main_menu::on_announcement(const Value& content, int sender)
{
    constexpr auto code = std::uint8_t(RoomEvent::announce);
    auto decoded = decode_announcement(content, sender, world().net().members());
    if (!decoded)
        return drop_event(code, sender, decoded.error().message);
    const Announcement& a = *decoded;
    // Each member brings at most the level's bot count; more would only slow every other member down.
    if (a.owner_id == sender)
    {
        int allowed = temp_room ? temp_room->bots_count : 0;
        if (int held = bots_run_by(sender, a.net_id); held >= allowed)
            return drop_event(code, sender, format("one bot more than the %d this level allows per member (%d held)",
                                                   allowed, held));
    }
    // Two members that took the same bot table entry at once (match/bots.cpp).
    if (a.owner_id == sender && !accept_bot_record(sender, a.net_id))
        return;
    for (const auto& ref : all_players)
        if (const net_view* v = ref.get();
            v && v->net_id == a.net_id && (v->is_mine || v->is_bot || !runs_participant(sender, a.net_id)))
            return drop_event(code, sender, format("participant %d is already run by another member", a.net_id));
    if (NetworkView* in_use = world().net().find_view(a.view_id))
        if (const net_view* holder = in_use->object().get_component<net_view>(); !holder || holder->net_id != a.net_id)
            return drop_event(code, sender, format("view identifier %d is in use here", a.view_id));
    // A second record for a participant that already has a copy here is handled by CreateCustomPlayer: a new body
    // replaces the copy, the same body only updates its record.
    CreateCustomPlayer(*a.elements);
}

void main_menu::on_removal(const Value& content, int sender)
{
    constexpr auto code = std::uint8_t(RoomEvent::remove);
    auto decoded = decode_removal(content);
    if (!decoded)
        return drop_event(code, sender, decoded.error().message);
    int id = decoded->net_id;
    bool known = std::any_of(all_players.begin(), all_players.end(),
                             [&](const Ref<net_view>& r) { return r && r->net_id == id; });
    if (!known)
        return;
    if (!runs_participant(sender, id))
        return drop_event(code, sender, format("removal of participant %d, which the sender does not run", id));
    RemoveCustomPlayer(id);
}

void main_menu::on_level_object_table(const Value& content, int sender)
{
    auto decoded = decode_level_object_table(content);
    if (!decoded)
        return drop_event(std::uint8_t(RoomEvent::level_objects), sender, decoded.error().message);
    // Every member greets a newcomer with its table, but only the room master's holds the room's items; another
    // member's may be stale or empty.
    if (sender != world().net().master())
        return;
    GetObjectsIDs(*decoded->elements);
}

void main_menu::on_level_object_removal(const Value& content, int sender)
{
    auto decoded = decode_level_object_id(content);
    if (!decoded)
        return drop_event(std::uint8_t(RoomEvent::remove_level_object), sender, decoded.error().message);
    RemoveLevelObject(decoded->oid);
}

void main_menu::on_level_object_creation(const Value& content, int sender)
{
    auto decoded = decode_level_object_id(content);
    if (!decoded)
        return drop_event(std::uint8_t(RoomEvent::create_level_object), sender, decoded.error().message);
    if (sender != world().net().master())
        return drop_event(std::uint8_t(RoomEvent::create_level_object), sender,
                          "a new item announced by a member that is not the room master");
    CreateLevelObject(decoded->oid);
}

void main_menu::on_kill(const Value& content, int sender)
{
    constexpr auto code = std::uint8_t(RoomEvent::kill);
    auto decoded = decode_kill(content);
    if (!decoded)
        return drop_event(code, sender, decoded.error().message);
    // A kill is credited only as the second half of a death report: the victim's owner sends its money drop
    // (event 7) and then the killer.
    auto pending = std::find(deaths_awaiting_killer_.begin(), deaths_awaiting_killer_.end(), sender);
    if (pending == deaths_awaiting_killer_.end())
        return drop_event(code, sender, "a kill report that follows no death of the sender's");
    deaths_awaiting_killer_.erase(pending);
    AddKillToPlayer(decoded->killer_id);
}

void main_menu::on_money_drop(const Value& content, int sender)
{
    constexpr auto code = std::uint8_t(RoomEvent::money);
    auto decoded = decode_money_drop(content);
    if (!decoded)
        return drop_event(code, sender, decoded.error().message);
    if (!runs_participant(sender, decoded->net_id))
        return drop_event(code, sender,
                          format("a death of participant %d, which the sender does not run", decoded->net_id));
    if (!first_death_report(decoded->net_id))
        return drop_event(code, sender,
                          format("a second death of participant %d's body, or of one not here", decoded->net_id));
    // A death report is the drop and then at once the killer, so one open report per member is all there is.
    if (std::find(deaths_awaiting_killer_.begin(), deaths_awaiting_killer_.end(), sender) ==
        deaths_awaiting_killer_.end())
        deaths_awaiting_killer_.push_back(sender);
    CreateMoney(*decoded->elements);
}

void main_menu::on_chat_line(const Value& content, int sender)
{
    auto decoded = decode_chat_line(content);
    if (!decoded)
        return drop_event(std::uint8_t(RoomEvent::chat), sender, decoded.error().message);
    MessageFromLan(sender, decoded->text);
}

} // namespace game
