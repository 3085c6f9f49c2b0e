// The contents of the controller's room events, read from what a peer sent: each decoder checks the shape and the
// ids it can judge from the content and the sender alone, and gives a typed content or the reason to drop it.
// Checks against what this member holds (its characters, its views, open death reports) stay with the handler.
#pragma once

#include "base/math.h"
#include "base/result.h"
#include "base/value.h"
#include "platform/base.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace game
{

/// Event 1: a participant's record. `elements` points into the decoded content and lives as long as it.
struct Announcement
{
    int net_id = 0;
    int view_id = 0;
    /// The member that runs the bot; -1000 for a player.
    int owner_id = -1000;
    const platform::Value::ObjectArray* elements = nullptr;
};

/// Event 2.
struct Removal
{
    int net_id = 0;
};

/// Event 3: the sender's pickup-point table, element i of each array from the sender's point i.
struct LevelObjectTable
{
    const std::vector<std::int32_t>* ids = nullptr;
    const std::vector<bool>* awalable = nullptr;
    const platform::Value::ObjectArray* elements = nullptr;
};

/// Events 4 and 5: the `id` of a pickup point.
struct LevelObjectId
{
    int oid = 0;
};

/// Event 6.
struct Kill
{
    int killer_id = 0;
};

/// Event 7: who died and where; `elements` points into the decoded content.
struct MoneyDrop
{
    int net_id = 0;
    platform::Vec3 position;
    const platform::Value::ObjectArray* elements = nullptr;
};

/// Event 8: the line as shown, cut to `max_chat_bytes` at a character boundary.
struct ChatLine
{
    std::string text;
};

/// Elements of a participant announcement.
inline constexpr std::size_t announcement_size = 25;
/// Longest chat line taken from the room, in bytes.
inline constexpr std::size_t max_chat_bytes = 200;

/// A record of 25 elements of the tabled types with a finite place and rotation, naming participants the sender
/// may announce: its own player (net_id is the sender, no owner), or one of its bots (the sender as owner, an
/// identity that is no member's in `members`, nor 0, -1 or -1000), under a view identifier the sender allocated.
[[nodiscard]] platform::Result<Announcement> decode_announcement(const platform::Value& content, int sender,
                                                                 std::span<const int> members);
/// An int.
[[nodiscard]] platform::Result<Removal> decode_removal(const platform::Value& content);
/// An object array of an int array and a bool array of one length.
[[nodiscard]] platform::Result<LevelObjectTable> decode_level_object_table(const platform::Value& content);
/// An int (events 4 and 5 share it).
[[nodiscard]] platform::Result<LevelObjectId> decode_level_object_id(const platform::Value& content);
/// An int.
[[nodiscard]] platform::Result<Kill> decode_kill(const platform::Value& content);
/// An object array of an int and a finite vector.
[[nodiscard]] platform::Result<MoneyDrop> decode_money_drop(const platform::Value& content);
/// A string.
[[nodiscard]] platform::Result<ChatLine> decode_chat_line(const platform::Value& content);

/// `s` cut to at most `max_bytes`, never inside a UTF-8 character.
[[nodiscard]] std::string cut_utf8(const std::string& s, std::size_t max_bytes);

} // namespace game
