// Range checks of look indices, weapon levels and money.
#include "frontend/sound_values.h"

#include <algorithm>
#include <string>

namespace game
{

// The inner max treats a negative count as zero, so the upper bound never drops below -1 and the
// clamp keeps its low <= high precondition. With 3 parts, 7 becomes 2; with none, every index
// becomes -1.
int sound_part_index(int index, int count)
{
    return std::clamp(index, -1, std::max(count, 0) - 1);
}

int sound_skin_index(int index, int count)
{
    // With no skins the upper bound would be -1, under the lower bound 0, which std::clamp does
    // not allow, so that case is answered first.
    return count <= 0 ? 0 : std::clamp(index, 0, count - 1);
}

namespace
{
void fix(int& value, int lo, int hi, const std::string& what, const base::Log& log)
{
    int sound = std::clamp(value, lo, hi);
    if (sound == value)
        return;
    log.warning("profile", "the save holds " + what + " " + std::to_string(value) + ", out of range; using " +
                               std::to_string(sound));
    value = sound;
}
} // namespace

void check_saved_profile(PlayerData& p, const base::Log& log)
{
    // The largest int as upper bound means only the lower bound can change these values.
    constexpr int big = 0x7fffffff;
    fix(p.skin_index, 0, big, "skin index", log);
    fix(p.torso_index, -1, big, "torso index", log);
    fix(p.heat_index, -1, big, "heat index", log);
    fix(p.face_index, -1, big, "face index", log);
    fix(p.money, 0, big, "money", log);
    if (!p.weapons_data)
        return;
    // A record held twice in the array is corrected and logged at its first visit; the second
    // finds it in range.
    for (const auto& r : *p.weapons_data)
        if (r)
        {
            std::string name = r->weapon_name.value_or("(unnamed)");
            fix(r->accuracy, 0, max_weapon_level, "accuracy level of " + name, log);
            fix(r->speed, 0, max_weapon_level, "fire-rate level of " + name, log);
        }
}

} // namespace game
