// rocket and explosion: the bazooka's projectile, which arms after a delay and explodes at its first contact, and
// the blast, which hits every character and target in its radius that it can see.
#pragma once

#include "core/records.h"

#include "base/math.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <memory>
#include <vector>

namespace platform
{
class Collider;
class Rigidbody;
} // namespace platform

namespace game
{

/// Flies straight along its orientation; passes through everything for delay_time seconds, then explodes at its
/// first contact (once, however many contacts that step brings). Once armed, each physics step's whole path is
/// swept, so a wall thinner than one step's flight stops it as well as a thick one.
class rocket : public platform::Component
{
public:
    float fly_speed = 10.0f;
    bool inited = false;
    float delay_time = 0.5f;
    float delay_timer = 0;
    platform::TemplateRef explosive;
    /// The launching weapon's record, shared.
    std::shared_ptr<game::Damage> damage;
    platform::Ref<platform::Rigidbody> body;

    void on_create() override;
    /// Unarmed and unlaunched again, waiting for its "Init".
    void on_reuse() override;
    void on_frame() override;
    void on_physics_step() override;
    void on_trigger_enter(platform::Collider& other) override;

    /// Called through the message "Init" with the weapon's damage record.
    void Init(std::shared_ptr<game::Damage> d);

    [[nodiscard]] bool armed() const;

private:
    /// Moves on by one physics step of `dt` seconds, or explodes where the armed part of that path meets something.
    void fly(float dt);
    void explode();

    platform::Ref<platform::Collider> trigger_;
    /// The radius swept along the path: the trigger's own.
    float sweep_radius_ = 0.1f;
    /// Seconds of flight so far, counted in physics steps.
    double flown_ = 0;
    bool exploded_ = false;
};

/// Does all its work in Init: every collider in `radius` whose object it sees along a clear line gets the message
/// "AddLocalDamage" with the full damage and the direction from the centre. One report per object.
class explosion : public platform::Component
{
public:
    float radius = 5.0f;
    platform::Vec3 temp_forse;

    void on_create() override;
    void on_reuse() override;
    /// Called through the message "Init" with the damage record.
    void Init(std::shared_ptr<game::Damage> d);

private:
    std::vector<platform::Ref<platform::Collider>> reached_;
    std::vector<platform::Handle> reported_;
};

} // namespace game
