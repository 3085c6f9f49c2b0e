// Decoders of the controller's room event contents: shape first, then the ids the content and its sender settle.
#include "net/room_event_content.h"

#include "base/log.h"

#include <algorithm>
#include <cmath>

namespace game
{

using namespace platform;

namespace
{

// Kinds of the 25 elements of a participant announcement, in order.
constexpr ValueKind announcement_kinds[announcement_size] = {
    ValueKind::int_,   ValueKind::int_,   ValueKind::bool_,  ValueKind::bool_,  ValueKind::int_,
    ValueKind::int_,   ValueKind::int_,   ValueKind::int_,   ValueKind::string, ValueKind::int_,
    ValueKind::int_,   ValueKind::int_,   ValueKind::float_, ValueKind::float_, ValueKind::float_,
    ValueKind::float_, ValueKind::float_, ValueKind::float_, ValueKind::float_, ValueKind::int_,
    ValueKind::int_,   ValueKind::bool_,  ValueKind::bool_,  ValueKind::bool_,  ValueKind::bool_,
};

/// Elements 12 to 18: the place and the rotation.
constexpr std::size_t first_float = 12, last_float = 18;
// Stands in element 20 of a player's record, where a bot's record has the number of the member
// running it. It is therefore also refused as a bot's identity.
constexpr int no_owner = -1000;

// Only the message is filled in; the controller's handlers add the event code and the sender when
// they report it.
Error drop(std::string why)
{
    return Error{.where = {}, .path = {}, .message = std::move(why)};
}

/// Empty when every element has its kind; else the first index that does not.
std::string kinds_mismatch(const Value::ObjectArray& a, std::span<const ValueKind> kinds)
{
    // The size has to be compared first, because the loop indexes the array by the length of the
    // kinds table.
    if (a.size() != kinds.size())
        return format("%zu elements instead of %zu", a.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (a[i].kind() != kinds[i])
            return format("element %zu has the wrong type", i);
    return {};
}

// Removals, pickup-point events and kills all carry a lone int; their decoders wrap it in separate
// types so that one id cannot be passed on as another.
Result<int> single_int(const Value& content)
{
    if (auto i = content.as_int())
        return *i;
    return drop("not an int");
}

} // namespace

// The kinds check has to stay ahead of everything else: the lines after it dereference as_int and
// as_float results without testing them, which holds only once each element is known to have its
// tabled kind.
Result<Announcement> decode_announcement(const Value& content, int sender, std::span<const int> members)
{
    const Value::ObjectArray* data = content.as_array();
    if (!data)
        return drop("not an object array");
    if (std::string bad = kinds_mismatch(*data, announcement_kinds); !bad.empty())
        return drop(bad);
    const auto& d = *data;
    for (std::size_t i = first_float; i <= last_float; ++i)
        if (!std::isfinite(*d[i].as_float()))
            return drop(format("element %zu is not a finite number", i));
    Announcement a{.net_id = *d[0].as_int(), .view_id = *d[1].as_int(), .owner_id = *d[20].as_int(), .elements = data};
    // A player announces itself; a bot is announced by its owner, under an identity no member has.
    if (a.owner_id == no_owner && a.net_id != sender)
        return drop(format("a player record for participant %d", a.net_id));
    // If member 3 sends, owner -1000 goes with net_id 3 and owner 3 marks a bot; owner 4 is
    // refused here.
    if (a.owner_id != no_owner && a.owner_id != sender)
        return drop(format("a bot record naming member %d as its owner", a.owner_id));
    // Participants are looked up by net_id alone, so a bot under a member's number could not be
    // told from that member's player.
    if (a.owner_id == sender &&
        (a.net_id == 0 || a.net_id == -1 || a.net_id == no_owner ||
         std::find(members.begin(), members.end(), a.net_id) != members.end()))
        return drop(format("a bot under the identity %d", a.net_id));
    // The member that allocates an identifier is its number times 1000 plus 1 to 999: the sender's own.
    if (a.view_id <= 0 || a.view_id / 1000 != sender || a.view_id % 1000 == 0)
        return drop(format("view identifier %d is not one of member %d's", a.view_id, sender));
    // For member 3, only view identifiers 3001 to 3999 get this far: 3000 fails on the remainder
    // and 4001 on the quotient. Clashes with participants and views already present are left to
    // on_announcement.
    return a;
}

Result<Removal> decode_removal(const Value& content)
{
    Result<int> id = single_int(content);
    if (!id)
        return id.error();
    return Removal{*id};
}

// If the outer shape is wrong, data is null and both inner pointers become null with it, so one
// test covers the outer array and its two elements.
Result<LevelObjectTable> decode_level_object_table(const Value& content)
{
    const Value::ObjectArray* data = content.as_array_of(2);
    const std::vector<std::int32_t>* ids = data ? (*data)[0].as_int_array() : nullptr;
    const std::vector<bool>* awalable = data ? (*data)[1].as_bool_array() : nullptr;
    if (!ids || !awalable)
        return drop("not an int array and a bool array");
    // Equal lengths let a reader walk both arrays with one index. Two empty arrays pass and make
    // an empty table.
    if (ids->size() != awalable->size())
        return drop("the two arrays differ in length");
    // All three pointers reach into content, so the table must not be used after the content is
    // gone.
    return LevelObjectTable{.ids = ids, .awalable = awalable, .elements = data};
}

Result<LevelObjectId> decode_level_object_id(const Value& content)
{
    Result<int> oid = single_int(content);
    if (!oid)
        return oid.error();
    return LevelObjectId{*oid};
}

Result<Kill> decode_kill(const Value& content)
{
    Result<int> killer = single_int(content);
    if (!killer)
        return killer.error();
    return Kill{*killer};
}

Result<MoneyDrop> decode_money_drop(const Value& content)
{
    const Value::ObjectArray* data = content.as_array_of(2);
    auto victim = data ? (*data)[0].as_int() : std::nullopt;
    auto where = data ? (*data)[1].as_vec3() : std::nullopt;
    if (!victim || !where)
        return drop("not an int and a vector");
    // A vector can have the right kind and still hold NaN or infinity, which would otherwise
    // become the place where the money is created.
    if (!is_finite(*where))
        return drop("the position is not finite");
    return MoneyDrop{.net_id = *victim, .position = *where, .elements = data};
}

Result<ChatLine> decode_chat_line(const Value& content)
{
    const std::string* text = content.as_string();
    if (!text)
        return drop("not a string");
    // A line that is too long is shortened and still shown, not dropped; an empty one is accepted.
    return ChatLine{cut_utf8(*text, max_chat_bytes)};
}

std::string cut_utf8(const std::string& s, std::size_t max_bytes)
{
    if (s.size() <= max_bytes)
        return s;
    // s[end] is the first byte left out, and it exists because s is longer than max_bytes here. In
    // UTF-8 the bytes after a character's first have the top bits 10, so while s[end] is one of
    // them the cut lies inside a character and moves back. Take a one-byte letter followed by a
    // three-byte character, with max_bytes 3: end goes from 3 to 2 to 1, where the long character
    // starts, and only the letter is kept.
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

} // namespace game
