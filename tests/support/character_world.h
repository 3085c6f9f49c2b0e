// Scenario builders for the character: a world in a room with a floor, and characters spawned in each role the way
// the player registry spawns them.
#pragma once

#include "combat/player_controller.h"
#include "core/main_menu.h"
#include "core/records.h"
#include "net/net_view.h"

#include "platform/world.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test
{

/// A game world in a room of one (offline, member 1) with a 40 x 40 floor at y = 0.
/// With `with_controller` the game controller from "init" is there too (its windows found, its scene flow held
/// still), so the slot buttons and IAmDead exist.
std::unique_ptr<platform::World> make_room_world(bool with_controller = false, std::uint64_t seed = 1);

/// A static box collider (a wall or a block), centred at `centre` with full size `size`.
platform::SceneObject& add_block(platform::World& w, platform::Vec3 centre, platform::Vec3 size,
                                 const std::string& name = "block");

struct Spawned
{
    std::shared_ptr<game::PlayerData> pd;
    platform::Ref<game::player_controller> pc;

    [[nodiscard]] game::player_controller& controller() const { return *pc; }
    [[nodiscard]] game::net_view& view() const { return *pc->nv; }
    [[nodiscard]] platform::SceneObject& body() const { return pc->object(); }
};

/// The local player (member 1), as the registry spawns it: its weapon change is sent and comes back at the next
/// frame. With a controller in the world the record is the controller's `my_player`.
Spawned spawn_local(platform::World& w, platform::Vec3 at, int start_weapon = 0);
/// A bot this member runs, with identity `net_id`; its brain is there but switched off.
Spawned spawn_bot(platform::World& w, platform::Vec3 at, int net_id, int start_weapon = 0);
/// A remote copy of a character run by member `owner` (its player when `net_id` equals owner, else one of its
/// bots), announced with view identifier owner * 1000 + `view_number`; its weapon is set at once.
Spawned spawn_remote(platform::World& w, platform::Vec3 at, int net_id, int owner, int view_number = 1,
                     int weapon = 0);

/// Lands the strongest hit the character's weapons deal, owned by `attacker`, until it dies.
void kill(game::player_controller& pc, int attacker = 7);

/// The weapon `i` of a character.
game::weapon& weapon_of(const Spawned& s, int i);

/// Custom events as the net client delivers them to listeners, recorded for checks.
struct RecordedEvent
{
    std::uint8_t code = 0;
    platform::Value content;
    int sender = 0;
};

/// A listener that records every event delivered to its world.
class EventRecorder : public platform::Component, public platform::NetListener
{
public:
    std::vector<RecordedEvent> events;
    void on_create() override;
    void on_event(std::uint8_t code, const platform::Value& content, int sender) override;
    /// The recorded events of one code, in arrival order.
    [[nodiscard]] std::vector<RecordedEvent> of(std::uint8_t code) const;
};

/// Adds a recorder to the world.
EventRecorder& record_events(platform::World& w);

/// Log lines of one world, collected while the capture lives.
class LogCapture
{
public:
    explicit LogCapture(platform::World& w);
    ~LogCapture();
    [[nodiscard]] bool contains(std::string_view text) const;
    [[nodiscard]] const std::vector<std::string>& lines() const { return *lines_; }

private:
    platform::World& world_;
    std::shared_ptr<std::vector<std::string>> lines_;
};

} // namespace test
