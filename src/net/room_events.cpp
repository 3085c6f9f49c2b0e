// The controller's custom room events (codes 1 to 8): each content checked for its shape and, where it names a
// participant, against the member the service stamped as the sender, then handed to its handler whole or not at all.
#include "core/main_menu.h"

#include "combat/player_controller.h"
#include "net/net_view.h"

#include "platform/world.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace game
{

using namespace platform;

namespace
{

constexpr std::size_t announcement_size = 25;
/// Longest chat line taken from the room, in bytes; longer ones are cut at a character boundary.
constexpr std::size_t max_chat_bytes = 200;

// Kinds of the 25 elements of a participant announcement, in order.
constexpr ValueKind announcement_kinds[announcement_size] = {
    ValueKind::int_,   ValueKind::int_,   ValueKind::bool_,  ValueKind::bool_,  ValueKind::int_,
    ValueKind::int_,   ValueKind::int_,   ValueKind::int_,   ValueKind::string, ValueKind::int_,
    ValueKind::int_,   ValueKind::int_,   ValueKind::float_, ValueKind::float_, ValueKind::float_,
    ValueKind::float_, ValueKind::float_, ValueKind::float_, ValueKind::float_, ValueKind::int_,
    ValueKind::int_,   ValueKind::bool_,  ValueKind::bool_,  ValueKind::bool_,  ValueKind::bool_,
};

/// Empty when every element has its kind; else the first index that does not.
std::string kinds_mismatch(const Value::ObjectArray& a, std::span<const ValueKind> kinds)
{
    if (a.size() != kinds.size())
        return format("%zu elements instead of %zu", a.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (a[i].kind() != kinds[i])
            return format("element %zu has the wrong type", i);
    return {};
}

std::string cut_utf8(const std::string& s, std::size_t max_bytes)
{
    if (s.size() <= max_bytes)
        return s;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

} // namespace

void main_menu::drop_event(std::uint8_t code, int sender, const std::string& why) const
{
    world().log().warning("events", format("event %d from member %d dropped: %s", int(code), sender, why.c_str()));
}

void main_menu::on_event(std::uint8_t code, const Value& content, int sender)
{
    NetClient& net = world().net();
    switch (code)
    {
    case 1:
    {
        const Value::ObjectArray* data = content.as_array();
        if (!data)
            return drop_event(code, sender, "not an object array");
        if (std::string bad = kinds_mismatch(*data, announcement_kinds); !bad.empty())
            return drop_event(code, sender, bad);
        const auto& d = *data;
        int id = *d[0].as_int();
        int view_id = *d[1].as_int();
        int owner = *d[20].as_int();
        for (std::size_t i = 12; i <= 18; ++i)
            if (!std::isfinite(*d[i].as_float()))
                return drop_event(code, sender, format("element %zu is not a finite number", i));
        // A player announces itself; a bot is announced by its owner, under an identity no member has.
        if (owner == -1000 && id != sender)
            return drop_event(code, sender, format("a player record for participant %d", id));
        if (owner != -1000 && owner != sender)
            return drop_event(code, sender, format("a bot record naming member %d as its owner", owner));
        if (owner == sender)
        {
            auto members = net.members();
            if (id == 0 || id == -1 || id == -1000 || std::find(members.begin(), members.end(), id) != members.end())
                return drop_event(code, sender, format("a bot under the identity %d", id));
            // The bot population's own rules: a member's bot count and clashing identities (match/bots.cpp).
            if (!accept_bot_record(sender, id))
                return;
        }
        // The member that allocates an identifier is its number times 1000 plus 1 to 999: the sender's own.
        if (view_id <= 0 || view_id / 1000 != sender || view_id % 1000 == 0)
            return drop_event(code, sender, format("view identifier %d is not one of member %d's", view_id, sender));
        for (const auto& ref : all_players)
            if (const net_view* v = ref.get();
                v && v->net_id == id && (v->is_mine || v->is_bot || !runs_participant(sender, id)))
                return drop_event(code, sender, format("participant %d is already run by another member", id));
        if (NetworkView* in_use = net.find_view(view_id))
            if (const net_view* holder = in_use->object().get_component<net_view>(); !holder || holder->net_id != id)
                return drop_event(code, sender, format("view identifier %d is in use here", view_id));
        // A second record for a participant that already has a copy here (a greeting crossing a spawn)
        // replaces that copy rather than standing beside it.
        RemoveCustomPlayer(id);
        CreateCustomPlayer(d);
        return;
    }
    case 2:
    {
        auto id = content.as_int();
        if (!id)
            return drop_event(code, sender, "not an int");
        bool known = std::any_of(all_players.begin(), all_players.end(), [&](const Ref<net_view>& r) {
            return r && r->net_id == *id;
        });
        if (!known)
            return;
        if (!runs_participant(sender, *id))
            return drop_event(code, sender, format("removal of participant %d, which the sender does not run", *id));
        RemoveCustomPlayer(*id);
        return;
    }
    case 3:
    {
        const Value::ObjectArray* data = content.as_array_of(2);
        const std::vector<std::int32_t>* ids = data ? (*data)[0].as_int_array() : nullptr;
        const std::vector<bool>* awalable = data ? (*data)[1].as_bool_array() : nullptr;
        if (!ids || !awalable)
            return drop_event(code, sender, "not an int array and a bool array");
        if (ids->size() != awalable->size())
            return drop_event(code, sender, "the two arrays differ in length");
        GetObjectsIDs(*data);
        return;
    }
    case 4:
    case 5:
    {
        auto oid = content.as_int();
        if (!oid)
            return drop_event(code, sender, "not an int");
        if (code == 4)
            RemoveLevelObject(*oid);
        else
            CreateLevelObject(*oid);
        return;
    }
    case 6:
    {
        auto killer = content.as_int();
        if (!killer)
            return drop_event(code, sender, "not an int");
        // A kill is credited only as the second half of a death report: the victim's owner sends its money
        // drop (event 7) and then the killer.
        auto pending = std::find(deaths_awaiting_killer_.begin(), deaths_awaiting_killer_.end(), sender);
        if (pending == deaths_awaiting_killer_.end())
            return drop_event(code, sender, "a kill report that follows no death of the sender's");
        deaths_awaiting_killer_.erase(pending);
        AddKillToPlayer(*killer);
        return;
    }
    case 7:
    {
        const Value::ObjectArray* data = content.as_array_of(2);
        auto victim = data ? (*data)[0].as_int() : std::nullopt;
        auto where = data ? (*data)[1].as_vec3() : std::nullopt;
        if (!victim || !where)
            return drop_event(code, sender, "not an int and a vector");
        if (!is_finite(*where))
            return drop_event(code, sender, "the position is not finite");
        if (!runs_participant(sender, *victim))
            return drop_event(code, sender, format("a death of participant %d, which the sender does not run",
                                                   *victim));
        // A death report is the drop and then at once the killer, so one open report per member is all there is.
        if (std::find(deaths_awaiting_killer_.begin(), deaths_awaiting_killer_.end(), sender) ==
            deaths_awaiting_killer_.end())
            deaths_awaiting_killer_.push_back(sender);
        CreateMoney(*data);
        return;
    }
    case 8:
    {
        const std::string* text = content.as_string();
        if (!text)
            return drop_event(code, sender, "not a string");
        MessageFromLan(sender, cut_utf8(*text, max_chat_bytes));
        return;
    }
    default:
        // Codes 10 to 13 belong to the character views, which hear every event themselves.
        return;
    }
}

} // namespace game
