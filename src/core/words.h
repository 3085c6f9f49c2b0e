// The words the code itself puts on screen (error texts, card titles), by their number in the word tables. The
// labels of the windows name theirs in the interface data (`get_my_text`); these are the ones no data file names.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace platform
{
class World;
}

namespace game
{

/// A word's number in every word table (the same number a label's `my_id` holds).
enum class word_id : int
{
    connection_lost = 20,
    weapon_gun = 39,
    weapon_machinegun = 40,
    weapon_shotgun = 41,
    weapon_bazooka = 42,
    service_not_reachable = 43,
    wrong_version = 44,
    room_full = 45,
    room_refused = 46,
    service_full = 47,
    address_full = 48,
};

struct run_time_word
{
    word_id id;
    /// The English word: what the English table holds at `id`, and what a world without word tables shows.
    std::string_view english;
};

/// Every word the code shows by itself. A word added here needs its entry in every table, which a test checks.
inline constexpr std::array run_time_words{
    run_time_word{word_id::connection_lost, "Connection lost"},
    run_time_word{word_id::service_not_reachable, "Service not reachable"},
    run_time_word{word_id::wrong_version, "Wrong version: please update the game"},
    run_time_word{word_id::room_full, "Room full"},
    run_time_word{word_id::room_refused, "Could not enter the room"},
    run_time_word{word_id::service_full, "Server full"},
    run_time_word{word_id::address_full, "Too many connections from your address"},
    run_time_word{word_id::weapon_gun, "GUN"},
    run_time_word{word_id::weapon_machinegun, "MACHINEGUN"},
    run_time_word{word_id::weapon_shotgun, "SHOTGUN"},
    run_time_word{word_id::weapon_bazooka, "BAZOOKA"},
};

/// The title an upgrade card shows for each weapon of the character template, by the weapon object's name (the
/// name also binds the saved records, so it stays as the designer wrote it).
inline constexpr std::array weapon_titles{
    std::pair<std::string_view, word_id>{"gun", word_id::weapon_gun},
    std::pair<std::string_view, word_id>{"machinegun", word_id::weapon_machinegun},
    std::pair<std::string_view, word_id>{"shotgun", word_id::weapon_shotgun},
    std::pair<std::string_view, word_id>{"bazooka", word_id::weapon_bazooka},
};

/// What the holder of the word tables answers: the word at a number in the current language (else the fallback
/// table's), or nullptr when no table has it.
class word_source
{
public:
    virtual ~word_source() = default;
    [[nodiscard]] virtual const std::string* word(int id) = 0;
};

/// The text of `id` in the current language; its English when the world has no word tables or none has it.
[[nodiscard]] std::string word_text(const platform::World& world, word_id id);

} // namespace game
