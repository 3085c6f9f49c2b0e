// net_view: ties a character to the room: identity, the observed stream of position and rotation, and the four
// per-character events (damage 10, health 11, weapon change 12, shot 13).
#pragma once

#include "net/event_codes.h"
#include "net/net_character.h"

#include "base/math.h"
#include "platform/net_client.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <optional>
#include <string>

namespace platform
{
class CharacterMover;
} // namespace platform

namespace game
{

class main_menu;

/// The observed component of a character's network view and the receiver of its events. Every view hears every
/// event of the room; it acts on those naming its `net_id`, and only when they come from the member that runs the
/// character (for damage: the member that runs the attacker, or the victim's own member for an explosion).
/// Malformed content is logged and dropped.
class net_view : public platform::Component, public platform::NetListener, public platform::StreamObserver
{
public:
    std::string net_name;
    /// A member number or a bot's identity; 0 until Init.
    int net_id = 0;
    bool is_mine = false;
    /// True on a bot's character on the bot's own member only.
    bool is_bot = false;
    platform::Vec3 net_position;
    platform::Quat net_rotation;
    /// The character on the same object, which applies the events that pass the checks.
    platform::Ref<net_character> pc;
    /// Position follow factor; the frame time is added to it.
    float net_move_speed = 1;
    /// Rotation follow factor; multiplied by the frame time.
    float net_rot_speed = 1;
    platform::Ref<platform::NetworkView> view;

    void on_create() override;
    void on_frame() override;
    void dump_state(platform::DumpWriter& out) const override;

    /// Sets the flags, name and identity, and the network view's identifier. An identifier of 0, or one another
    /// view of this member already uses, is refused (logged): the character then hears nothing from the room.
    void Init(bool my, bool bot, std::string n, int nid, int vid);

    // --- sending: each goes to every member, this one included ---
    void ShootToNet();
    void ChangeWeaponToNet(int i);
    void AddHealthToNet(int h);
    void AddDamegeToNet(const Damage& d);

    // --- receiving ---
    void on_event(std::uint8_t code, const platform::Value& content, int sender) override;
    void write_stream(platform::Stream& out) override;
    void read_stream(platform::Stream& in, int sender) override;

    /// The member that runs this character: the one that allocated its view identifier; 0 when it has none.
    [[nodiscard]] int owner_member() const;

private:
    void GetDamageFromNet(const platform::Value& content, int sender);
    void AddHealth(const platform::Value& content, int sender);
    void ChangeWeapon(const platform::Value& content, int sender);
    void ShootFromNet(const platform::Value& content, int sender);
    /// Whether `sender` runs the character with identity `id` on this member.
    [[nodiscard]] bool member_runs(int sender, int id) const;
    void drop(std::uint8_t code, int sender, const char* why) const;
    /// The content as an array of `count` whose element 1 names this character; nullptr when it names another
    /// one, or (logged as `shape`) when it is not such an array.
    const platform::Value::ObjectArray* addressed(const platform::Value& content, std::size_t count,
                                                  std::uint8_t code, int sender, const char* shape) const;
    void raise(CharacterEvent code, platform::Value content);
    /// A weapon change or a health pickup: the value and the character's identifier, in the kept pair.
    void raise_pair(CharacterEvent code, int value);

    /// The character's capsule, which must follow a remote copy to where it is drawn.
    platform::Ref<platform::CharacterMover> mover_;
    /// Where malformed events are counted: the game controller, once found.
    mutable platform::Ref<main_menu> faults_to_;
    /// The view that last answered member_runs (a shooter keeps hitting); it is checked again on every use.
    mutable platform::Ref<net_view> last_runner_;
    /// The content of the last damage event sent, kept so that the next one reuses its array; shaped when the
    /// character is made, since its first hit comes in the middle of a fight.
    platform::Value damage_content_;
    /// The same for the two-value events (a weapon change, a health pickup).
    platform::Value pair_content_;
};

/// Registers "net_view".
void register_net_components(platform::Registry& registry);

} // namespace game
