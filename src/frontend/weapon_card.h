// weapon_card: one weapon's upgrade card in the weapons window: its accuracy and fire-rate levels with their next
// prices, and the laser sight's lock.
#pragma once

#include "core/records.h"

#include "platform/ref.h"
#include "platform/scene.h"

#include <array>
#include <memory>

namespace game
{

class main_menu;

class weapon_card : public platform::Component
{
public:
    std::shared_ptr<WeaponData> weapon_data = std::make_shared<WeaponData>();
    std::array<platform::Ref<platform::SceneObject>, 7> accuracy_units;
    platform::Ref<platform::SceneObject> accuracy_pluse_button;
    std::array<platform::Ref<platform::SceneObject>, 7> speed_units;
    platform::Ref<platform::SceneObject> speed_pluse_button;
    platform::Ref<platform::SceneObject> laser_lock;
    platform::Ref<main_menu> main;

    void dump_state(platform::DumpWriter& out) const override;

    /// Shows `data` (or keeps the current record when it is null) with the next prices; a negative price is one the
    /// weapon does not have and shows no text.
    void Init(std::shared_ptr<WeaponData> data, int ac_cost, int sp_cost, int laser_cost);
    void PluseAccuracy();
    void PluseSpeed();
    void UnlockLaser();
};

} // namespace game
