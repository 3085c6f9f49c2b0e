// The one-byte codes of the room's custom events: the controller's and the character views'. Every member reads
// both sets, so a code is never reused for something else.
#pragma once

#include <cstdint>

namespace game
{

/// The codes main_menu sends and handles. Character views ignore them.
enum class RoomEvent : std::uint8_t
{
    /// A participant's record: CreateCustomPlayer.
    announce = 1,
    /// A participant's body goes: RemoveCustomPlayer.
    remove = 2,
    /// The sender's pickup-point table, to a newcomer: GetObjectsIDs.
    level_objects = 3,
    /// A pickup point's item was taken: RemoveLevelObject.
    remove_level_object = 4,
    /// A pickup point has a new item: CreateLevelObject.
    create_level_object = 5,
    /// The killer of the death reported just before: AddKillToPlayer.
    kill = 6,
    /// Money dropped by a death: CreateMoney.
    money = 7,
    /// A chat line: MessageFromLan.
    chat = 8,
};

/// The codes the character views send and handle. The controller ignores them.
enum class CharacterEvent : std::uint8_t
{
    damage = 10,
    health = 11,
    weapon = 12,
    shot = 13,
};

} // namespace game
