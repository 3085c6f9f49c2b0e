// player_controller: the component on every character: health and armour, input and movement, weapons, damage,
// healing and death into a ragdoll.
#pragma once

#include "core/records.h"
#include "hud/label_target.h"
#include "net/net_character.h"

#include "base/math.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{
class AudioSource;
class AudioListener;
class CameraComponent;
class CharacterMover;
class Rigidbody;
} // namespace platform

namespace game
{

class hit_feedback;
class joy;
class main_menu;
class net_view;
class locomotion;
class weapon;

/// One character of a match in one of three roles, fixed at setup: the local player (`is_mine`), a bot this member
/// runs (`is_bot`), or a remote copy of a character another member runs (neither). Shots, weapon changes, damage
/// and healing go out as the character's network events and take effect only when they come back.
class player_controller : public net_character, public label_target
{
public:
    /// Health one medkit gives: the most a single healing event can add.
    static constexpr int medkit_health = 3;

    int health = 10;
    /// The healing cap and the health bar's denominator.
    int max_health = 10;
    /// May fall below zero; any value below 1 absorbs nothing.
    int armor = 5;
    int max_armor = 5;
    /// What the overhead label shows (hud/player_info).
    [[nodiscard]] label_values label_reading() const override { return {health, max_health, armor, max_armor}; }
    bool is_dead = false;
    bool inited = false;
    bool is_mine = false;
    bool is_bot = false;
    /// The member that runs this bot; -1000 for characters without an owner.
    int bot_owner_id = -1000;
    platform::Ref<joy> move_joy;
    platform::Ref<joy> shoot_joy;
    /// Desired movement and facing; only x and z are written.
    platform::Vec3 move_vector;
    platform::Vec3 rotate_vector;
    /// The facing the character turns towards.
    platform::Quat rotation;
    /// Units per second at full deflection.
    float move_speed = 1.0f;
    /// Base turning fraction; the frame time is added to it.
    float rotation_speed = 1.0f;
    platform::Ref<platform::CharacterMover> controller;
    /// Every weapon below the character, in template order: the index is the weapon number.
    std::vector<platform::Ref<weapon>> all_weapons;
    /// None until the first weapon change arrives.
    platform::Ref<weapon> cur_weapon;
    /// The game controller; set for the local player and own bots only.
    platform::Ref<main_menu> main;
    platform::Ref<net_view> nv;
    platform::Ref<locomotion> loco;
    /// The bone bodies, kinematic while the character lives.
    std::vector<platform::Ref<platform::Rigidbody>> ragdoll_bodies;
    /// Puts the bones' colliders into the physics world or takes them out of it.
    void BonesInPhysics(bool on);
    /// Hit direction times hit points of the last damage: the ragdoll's push.
    platform::Vec3 temp_force_dir;
    /// owner_id of the last damage; -1 is none.
    int my_killer_id = -1;
    platform::Ref<platform::AudioSource> aud;
    /// Clip names of the pickup sounds.
    std::string weapon_pickup_sound;
    std::string bullets_pickup_sound;
    std::string medkit_pickup_sound;
    std::string money_pickup_sound;
    /// Clip names; one is chosen at random on death.
    std::vector<std::string> death_sounds;
    platform::Ref<platform::AudioSource> scream_aud;
    std::shared_ptr<PlayerData> p_data;
    /// The blood decal made under the character on every hit.
    platform::TemplateRef blood_floor;
    /// The local player's screen, told when this character is hurt as the local player's or hit by its shots.
    platform::Ref<hit_feedback> feedback;

    void on_create() override;
    void on_frame() override;
    void dump_state(platform::DumpWriter& out) const override;

    // --- setup ---
    /// For the local player (`my`) and for every remote copy.
    void Init(bool my, std::shared_ptr<PlayerData> pd);
    /// For a bot this member runs; `owner` is this member's number. Adds and starts the bot brain, so it is
    /// defined with the brain (ai/init_bot.cpp).
    void InitBot(int owner, std::shared_ptr<PlayerData> pd, const std::shared_ptr<LevelRoom>& lr);

    // --- trigger and input ---
    /// Sets the current weapon's trigger; nothing without a current weapon.
    void Shoot(bool b);
    /// The bot brain's steering: move and facing as (x, z) pairs.
    void Input(platform::Vec2 move, platform::Vec2 rot);

    // --- shots ---
    /// Called by the current weapon when a shot is due: sends the shot event.
    void SetAuthoritarianShoot();
    /// The shot event for this character arrived: the current weapon fires once if the character lives.
    void GetAuthoriterianShoot() override;
    void ShootAnim();

    // --- weapons ---
    /// Asks every member to change to weapon i; only the local player and own bots ask, only for an available
    /// weapon, and never while dead.
    void ChangeWeapon(int i);
    /// Applies a weapon change at once, without network traffic; an index outside the weapon list is dropped.
    void SetWeapon(int i) override;
    /// Falls back to a loaded weapon after the local player's shot emptied the current one.
    void GetPrioritetWeapon();
    /// A weapon change this member asked for has not come back yet. The other members take the shots that follow
    /// the change for the new weapon, so the old one holds its fire until then (at most a second, should the
    /// change be lost with its connection).
    [[nodiscard]] bool weapon_change_on_its_way() const;

    // --- damage and healing ---
    /// Reports a hit through the damage event unless this is the local player.
    void AddDamage(const game::Damage& d);
    /// Reports a hit through the damage event if this member runs the character.
    void AddLocalDamage(const game::Damage& d);
    /// Applies a hit that arrived: armour first, then health; leaves blood. The count is bounded by the
    /// strongest hit a weapon of the character template deals; a dead character takes nothing and leaves no blood.
    void Damage(const game::Damage& d) override;
    /// Applies healing that arrived, up to max_health and at most one medkit's worth; the medkit sound plays in
    /// every case but on a dead character, which is past healing.
    void AddHealth(int h) override;
    /// The most hit points one hit of any weapon of this character deals (at least 1).
    [[nodiscard]] int strongest_hit() const override;
    [[nodiscard]] int largest_heal() const override { return medkit_health; }

    // --- pickups (defined with the pickup points, in match/) ---
    /// Applies what an item of kind t gives; kinds without an effect change nothing.
    void PickUp(LevelObjectType t);
    /// Weapon `index` (its place in all_weapons) gains `bullets`; a weapon not carried yet is also taken in hand.
    void PickUpWeapon(int index, int bullets);
    /// Adds bullets to weapon `wi` whether or not the character carries it.
    void PickUpBullets(int wi, int bullets);
    /// Pays the local player; any other character earns nothing.
    void PickupMoney();

    /// The weapon number of `cur_weapon`, or -1.
    [[nodiscard]] int current_weapon_index() const;
    /// Logs one event `code` of the member that runs this character, which its rules would not have sent.
    void report_owner(std::uint8_t code, std::string_view what);

private:
    /// Tells the local player's screen of a hit this member's copy took: a hurt of its own or a hit by its shot.
    void show_hit(const game::Damage& d, int count);
    void GetAllWeapons(const std::shared_ptr<PlayerData>& pd);
    void PlayerInput();
    void ShootButton();
    void PCInput();
    void Move();
    void Roatate();
    void Dead();
    void ToRagDoll(platform::Vec3 force);
    void hide_sticks();
    void find_sticks();
    /// The scene's camera through which the mouse aims, looked up at the spawn and again only once it is gone.
    [[nodiscard]] platform::CameraComponent* aim_camera();
    [[nodiscard]] platform::Component* root_collider() const;

    /// Where faults of the member that runs the character are counted.
    platform::Ref<main_menu> faults_to_;
    /// Weapon changes asked for and not yet back, and the game time of the last one asked.
    int weapon_changes_on_their_way_ = 0;
    double weapon_change_asked_at_ = -1e9;
    bool warned_no_sticks_ = false;
    bool warned_no_camera_ = false;
    platform::Ref<platform::CameraComponent> aim_camera_;
    /// The last press began over the UI (a slot button, the chat): it is not a shot.
    bool press_on_ui_ = false;
};

} // namespace game
