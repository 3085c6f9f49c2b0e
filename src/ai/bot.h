// bot: the brain that steers a bot's character on the member that owns it: it walks navigation-mesh paths to
// random destinations, scans for the nearest living character and for pickup items, and turns and fires at its
// enemy through the character's own input.
#pragma once

#include "base/math.h"
#include "platform/nav.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <optional>

namespace game
{

class player_controller;
class pickuped_object;

class bot : public platform::Component
{
public:
    /// The corners from the bot's position to its destination; no corners when no route was found.
    platform::NavPath path;
    int cur_point_index = 0;
    platform::Vec3 trs_pos;
    platform::Vec3 corner_pos;
    /// A corner counts as reached when the flat distance to it is below this (or below one frame's step).
    float min_point_dist = 0.1f;
    platform::Vec3 move_dir;
    platform::Vec2 move_input;
    platform::Vec3 rotate_vector;
    platform::Vec2 rotate_input;
    /// Turning rate towards the enemy: the aim closes this times the frame time of the remaining gap per frame.
    float reaction_time = 1.0f;
    /// Half extents of the area of random destinations, world units.
    float max_map_x = 0;
    float max_map_z = 0;
    platform::Ref<player_controller> my_pc;
    float scan_radius = 5.0f;
    float enemy_scan_time = 0.5f;
    float enemy_scan_min_time = 0.1f;
    float enemy_scan_max_time = 0.5f;
    float enemy_scan_timer = 0;
    platform::Ref<player_controller> enemy_pc;
    /// The pickup item the bot heads for; none once it has been destroyed.
    platform::Ref<pickuped_object> obj_to_pickup;
    platform::LayerMask players_layer;
    bool debug = false;

    void Init(float rt);
    void CalculateNewPath(platform::Vec3 to, bool to_point);
    void ScanForEnemys();
    void on_frame() override;
    void dump_state(platform::DumpWriter& out) const override;

    /// Where the current path ends; none without a path.
    [[nodiscard]] std::optional<platform::Vec3> destination() const;
    /// Whether the straight line from the bot's eyes to `target`'s body is free of level geometry.
    [[nodiscard]] bool can_see(const player_controller& target) const;

    /// Random destinations tried in one go before the bot waits for a later frame.
    static constexpr int max_path_tries = 8;
    /// Seconds before a bot that found no destination tries again.
    static constexpr float path_retry_delay = 0.5f;
    /// A bot that has covered less than stuck_distance in stuck_time seconds of walking draws a new destination.
    static constexpr float stuck_time = 2.0f;
    static constexpr float stuck_distance = 0.5f;

private:
    void walk_and_aim(float dt);
    void watch_progress(float dt);
    void debug_output() const;

    /// The blocking geometry: every layer but those of characters, their bones and items.
    platform::LayerMask sight_mask_;
    float retry_timer_ = 0;
    float stuck_timer_ = 0;
    platform::Vec3 stuck_from_;
};

/// Registers "bot".
void register_ai_components(platform::Registry& registry);

} // namespace game
