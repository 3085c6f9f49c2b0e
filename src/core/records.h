// The plain records every part of the game passes around, held through shared handles and never copied.
#pragma once

#include "platform/ref.h"
#include "platform/scene.h"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace game
{

/// The upgrade state of one weapon of the local player.
struct WeaponData
{
    /// Name of the weapon's model object inside the character template; the key of saved records.
    std::optional<std::string> weapon_name;
    int accuracy = 0;
    int speed = 0;
    bool laser = false;
};

/// One participant of a match: the local player, a remote player or a bot.
struct PlayerData
{
    int net_id = 0;
    int view_id = 0;
    bool is_mine = false;
    bool is_bot = false;
    float bot_reaction_time = 0;
    /// Member number of the member that runs this bot; -1000 for no owner (every human player).
    int owner_id = -1000;
    int skin_index = 0;
    /// Part indices; -1 is an empty slot.
    int torso_index = 0;
    int heat_index = 0;
    int face_index = 0;
    std::optional<std::string> name;
    int health = 10;
    int armor = 0;
    int start_weapon = 0;
    int weapon_index = 0;
    float pos_x = 0, pos_y = 0, pos_z = 0;
    float rx = 0, ry = 0, rz = 0, rw = 0;
    /// The spawned character, or none.
    platform::Ref<platform::SceneObject> obj;
    int kills = 0;
    int money = 0;
    /// Absent (none) until filled; for the local player one record per weapon of the character template.
    std::optional<std::vector<std::shared_ptr<WeaponData>>> weapons_data;
};

/// One level as the room list shows it.
struct LevelRoom
{
    std::optional<std::string> name;
    int players_count = 0;
    int max_players = 0;
    bool avalable = false;
    int bots_count = 0;
    float size_x = 0, size_z = 0;
};

/// One hit travelling from a weapon or an explosion to a character.
struct Damage
{
    int count = 0;
    float fdx = 0, fdy = 0, fdz = 0;
    int owner_id = 0;
};

/// The damage record a message ("AddLocalDamage") carries: by pointer (an explosion's, which costs the message no
/// allocation) or by value; null for anything else.
inline const Damage* damage_in(const std::any& arg)
{
    if (const auto* p = std::any_cast<const Damage*>(&arg))
        return *p;
    return std::any_cast<Damage>(&arg);
}

/// The save-file record; its fields are in file order.
struct PlayerSave
{
    int skin = 0;
    int torso = 0;
    int heat = 0;
    int face = 0;
    std::optional<std::vector<std::shared_ptr<WeaponData>>> weapons;
    int money = 0;
};

enum class LevelObjectType : std::int32_t
{
    health = 0,
    armor = 1,
    gun = 2,
    gun_bullets = 3,
    machinegun = 4,
    machinegun_bullets = 5,
    shootgun = 6,
    shootgun_bullets = 7,
    bazooka = 8,
    bazooka_bullets = 9,
    money = 10,
};

enum class CharacterPartType : std::int32_t
{
    face = 0,
    heat = 1,
    torso = 2,
    skin = 3,
};

} // namespace game
