// The save file's reader on any bytes: it either refuses them or gives a record that writes and reads back the same.
#include "frontend/save_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace
{

// Weapons are compared by their fields, since comparing the shared pointers would only compare
// addresses.
bool same(const game::PlayerSave& a, const game::PlayerSave& b)
{
    if (a.skin != b.skin || a.torso != b.torso || a.heat != b.heat || a.face != b.face || a.money != b.money ||
        a.weapons.has_value() != b.weapons.has_value())
        return false;
    // Presence already matches here, so one check covers both sides and the dereferences below are
    // valid.
    if (!a.weapons)
        return true;
    if (a.weapons->size() != b.weapons->size())
        return false;
    for (std::size_t i = 0; i < a.weapons->size(); ++i)
    {
        const auto& x = (*a.weapons)[i];
        const auto& y = (*b.weapons)[i];
        // An entry may be null: two nulls match, one null does not, and after this a non-null x
        // implies a non-null y.
        if (bool(x) != bool(y))
            return false;
        if (x && (x->weapon_name != y->weapon_name || x->accuracy != y->accuracy || x->speed != y->speed ||
                  x->laser != y->laser))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto read = game::read_player_save(std::span(data, size));
    if (!read.ok())
        return 0;
    std::vector<std::uint8_t> written;
    game::write_player_save(read.value(), written);
    auto again = game::read_player_save(written);
    // The records are compared, not the bytes, so input that the writer would encode differently
    // still passes if its values survive.
    if (!again.ok() || !same(read.value(), again.value()))
        std::abort();
    return 0;
}
