// The save file's codec: one PlayerSave with its WeaponData records as an MS-NRBF record stream, the bytes a .NET
// binary formatter writes for the same graph. Fixed schema: the reader knows these three classes and nothing else.
#pragma once

#include "core/records.h"

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace game
{

/// The simple name of our script library, written into every save. Files are read back only when it matches, so it
/// never changes (docs/formats.md).
inline constexpr std::string_view save_library_name = "ArenaGame";
/// The library's full display name as the BinaryLibrary record carries it.
inline constexpr std::string_view save_library_display_name =
    "ArenaGame, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

/// Bounds of what the reader accepts; a record past any of them makes the file unreadable.
inline constexpr std::size_t save_max_weapons = 1024;
inline constexpr std::size_t save_max_string_bytes = 4096;
inline constexpr std::size_t save_max_records = 4096;
/// Larger files are not save files of ours; the loader refuses them before reading.
inline constexpr std::size_t save_max_file_bytes = 256 * 1024;

/// Writes `save` into `out` (cleared first). Object ids are given as a standard writer gives them: root 1, library 2,
/// the weapon array 3, then each distinct record in array order, then each name as it is written. A record held twice
/// in the array is written once and referenced. `ids` is scratch space; with both vectors kept between calls, a
/// steady save allocates nothing.
void write_player_save(const PlayerSave& save, std::vector<std::uint8_t>& out, std::vector<std::int32_t>& ids);
/// The same with scratch space of its own.
void write_player_save(const PlayerSave& save, std::vector<std::uint8_t>& out);

/// Reads a record stream whose root is a PlayerSave of our library. Any other shape (truncated, wrong header or
/// record kind, a length or count out of range, an unknown or duplicate object id, a cycle, a class or library not
/// ours) is an Error whose `path` says where in the stream (byte offset or object id) and whose message says what.
/// Element records referenced twice come back as one shared record. Values are not range-checked here.
[[nodiscard]] base::Result<PlayerSave> read_player_save(std::span<const std::uint8_t> bytes);

} // namespace game
