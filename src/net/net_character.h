// net_character: the character behind a net_view, as far as the room's per-character events reach it.
#pragma once

#include "core/records.h"

#include "platform/scene.h"

namespace game
{

/// What a character does once one of its events (damage 10, health 11, weapon change 12, shot 13) has passed its
/// view's shape and sender checks. player_controller implements it; the view knows nothing else of the character.
class net_character : public platform::Component
{
public:
    /// Applies a hit that arrived; the direction is of unit length.
    virtual void Damage(const game::Damage& d) = 0;
    /// Applies healing that arrived; the amount is at least 1.
    virtual void AddHealth(int h) = 0;
    /// Applies a weapon change that arrived; the number is not checked against the weapon list.
    virtual void SetWeapon(int i) = 0;
    /// The shot that arrived: the current weapon fires once.
    virtual void GetAuthoriterianShoot() = 0;

    // What the character's own rules let one event do; the character bounds larger counts itself.
    /// The most hit points one hit can deal.
    [[nodiscard]] virtual int strongest_hit() const = 0;
    /// The most health one healing event can give.
    [[nodiscard]] virtual int largest_heal() const = 0;
};

} // namespace game
