// The nearest sound value of a look index, a weapon level or a balance that came from a file or another member.
#pragma once

#include "core/records.h"

#include "base/log.h"

namespace game
{

/// Upgrade levels run from 0 to this; a card has one more indicator than purchases.
inline constexpr int max_weapon_level = 6;

/// The nearest choice a slot of `count` parts can show: -1 (empty) up to count - 1.
[[nodiscard]] int sound_part_index(int index, int count);
/// The nearest skin of `count` materials: 0 up to count - 1 (0 when there are none).
[[nodiscard]] int sound_skin_index(int index, int count);

/// Brings what a save file held into range, one log line per change: a part index below -1 (empty), a negative skin,
/// a level outside 0..6, a negative balance. Part and skin indices above the designer's counts are only known when
/// a character is dressed (LoadCaracter).
void check_saved_profile(PlayerData& p, const base::Log& log);

} // namespace game
