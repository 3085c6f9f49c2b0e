// weapon: a weapon model inside a character: its tuning, trigger and fire timer, and the shot itself (flash,
// sound, bullets, and hit-scan rays with spread or a projectile).
#pragma once

#include "core/records.h"

#include "base/math.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{
class AudioSource;
class LineRenderer;
class ParticleEmitter;
} // namespace platform

namespace game
{

class player_controller;
class shot_tracers;

/// One weapon of a character. The fire timer runs where the trigger is on (the member that runs the character);
/// every member performs the shot when the shot event arrives; only the member that runs the character casts rays.
class weapon : public platform::Component
{
public:
    /// The weapon number; set to its place in the character's list when the character is set up.
    int weapon_index = 0;
    /// The character holds this weapon.
    bool awalable = false;
    /// Trigger owner flags, set by Shooting.
    bool is_mine = false;
    bool bot = false;
    /// Hit points of one hit.
    int damage = 1;
    /// Shared with every projectile the weapon launches.
    std::shared_ptr<Damage> damage_obj;
    /// The touch controls never start this weapon.
    bool authoritarian = false;
    bool use_ray = true;
    int rays_count = 1;
    /// Spread half-angle in degrees; rewritten at every shot from accuracy_steps.
    float fire_rnd_angle = 0.1f;
    /// Length of each ray, units.
    float shoot_dist = 10.0f;
    platform::TemplateRef bullet_prefab;
    int bullets = 0;
    /// The idle fire timer is this minus 0.02 s.
    float fire_range = 1.0f;
    float fire_timer = 0;
    bool shooting = false;
    platform::Ref<platform::SceneObject> shoot_point;
    platform::Vec3 shoot_vector;
    platform::Ref<platform::ParticleEmitter> flash_effect;
    /// The streaks that show the rays; none leaves the rays unseen.
    platform::Ref<shot_tracers> tracers;
    platform::TemplateRef bulet_impact;
    platform::TemplateRef blood_impact;
    platform::Ref<player_controller> pc;
    std::shared_ptr<WeaponData> weapon_data = std::make_shared<WeaponData>();
    std::vector<int> accuracy_costs;
    /// Spread half-angle in degrees per accuracy level; an empty table keeps fire_rnd_angle.
    std::vector<float> accuracy_steps;
    std::vector<int> speed_costs;
    /// Seconds between shots per fire-rate level; an empty table fires once a second.
    std::vector<float> speed_steps;
    int laser_cost = 0;
    platform::Ref<platform::SceneObject> laser_scope;
    platform::Ref<platform::AudioSource> aud;
    /// Clip name of the shot sound.
    std::string shoot_sound;
    /// Icon name in the icon atlas.
    std::string ico;

    void on_create() override;
    void on_enable() override;
    void on_disable() override;
    void on_frame() override;
    void dump_state(platform::DumpWriter& out) const override;

    /// Sets the trigger and who it belongs to.
    void Shooting(bool s, bool is_my, bool b);
    /// Performs one shot (the shot event arrived).
    void Shoot();
    /// Shows or hides the laser sight.
    void InitLaser(bool e);

    /// The spread and the interval of the current upgrade levels (levels outside a table use its nearest end).
    [[nodiscard]] float current_spread() const;
    [[nodiscard]] float current_interval() const;
    /// The shortest interval the weapon has at any fire-rate level: the fastest its owner can fire it.
    [[nodiscard]] float fastest_interval() const;

    /// How far, in seconds, a copy's shots may run ahead of its weapon's fastest rate. Shots the network held up
    /// and then delivered together pass; a stream faster than the weapon is cut back to its rate.
    static constexpr double shot_jitter = 0.5;
    /// Whether a copy of another member's character may fire this weapon at game time `now`; counts the shot when
    /// it may. The copy does not know its owner's upgrade level, so it allows the fastest rate of any level.
    [[nodiscard]] bool copy_may_fire(double now);

private:
    void ShootToNet();
    void cast_rays();
    void make_effect(const platform::TemplateRef& t, platform::Vec3 at, platform::Vec3 normal);
    void show_remote_ray();
    [[nodiscard]] bool runs_here() const;

    bool created_ = false;
    /// Game time of the last shot this member announced for the weapon.
    double last_sent_ = -1e9;
    /// When the copy's shots, at the weapon's fastest rate, have caught up with the time: a later shot is early.
    double copy_due_ = -1e9;
    /// Shot events sent and not yet back: they will spend bullets, so they are not sent without one to spend.
    int shots_in_flight_ = 0;
};

/// The laser sight: a line from the sight along its forward direction to the first thing it meets (15 units at
/// most).
class laser : public platform::Component
{
public:
    /// The length drawn, units.
    float hit_dist = 15;

    void on_create() override;
    void on_frame() override;

private:
    platform::Ref<platform::LineRenderer> line_;
};

} // namespace game
