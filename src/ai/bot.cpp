// The bot brain: paths to random destinations, the scan for enemies and items, and the per-frame steering.
#include "ai/bot.h"

#include "combat/player_controller.h"
#include "match/level_object.h"
#include "net/net_view.h"

#include "platform/dump.h"
#include "platform/physics_components.h"
#include "platform/world.h"

#include <algorithm>
#include <cmath>

namespace game
{

using namespace platform;

namespace
{

/// Height of the eyes and of the aim point above a character's feet: the weapons sit at 1.3, the chest at 1.0.
constexpr float eye_height = 1.3f;
constexpr float chest_height = 1.0f;
/// Radius around a drawn target within which a navigation-mesh point is looked for.
constexpr float target_reach = 2.0f;

/// The unit vector from a to b, or zero when they (nearly) coincide.
Vec3 direction_to(Vec3 a, Vec3 b)
{
    Vec3 d = b - a;
    float len = length(d);
    return len > 1e-5f ? d * (1.0f / len) : Vec3{};
}

float flat_distance(Vec3 a, Vec3 b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

} // namespace

void bot::Init(float rt)
{
    PhysicsWorld& physics = world().physics();
    players_layer = physics.mask_of({"players", "items"});
    // Sight is blocked by the level only: characters, their bones and items are seen through.
    sight_mask_ = LayerMask{LayerMask::all().bits & ~physics.mask_of({"players", "items", "ragdoll"}).bits};
    my_pc = object().get_component<player_controller>();
    reaction_time = rt;
    stuck_from_ = object().position();
    CalculateNewPath({}, false);
}

void bot::CalculateNewPath(Vec3 to, bool to_point)
{
    // One call draws a destination until the mesh has a point near it, but a level without a mesh in its area
    // must not hang the frame: after max_path_tries the bot stands and tries again after path_retry_delay.
    World& w = world();
    const NavMesh* nav = w.navigation();
    for (int attempt = 0; attempt < max_path_tries; ++attempt)
    {
        cur_point_index = 0;
        path.corners.clear();
        path.reached_goal = false;
        float x = w.random().range(-max_map_x, max_map_x);
        float z = w.random().range(-max_map_z, max_map_z);
        Vec3 target = to_point && attempt == 0 ? to : Vec3{x, 0, z};
        std::optional<Vec3> on_mesh = nav ? nav->nearest_point(target, target_reach) : std::nullopt;
        if (!on_mesh || !is_finite(*on_mesh))
            continue;
        nav->find_path_into(object().position(), *on_mesh, path);
        if (!path.corners.empty())
        {
            stuck_timer_ = 0;
            stuck_from_ = object().position();
            return;
        }
    }
    retry_timer_ = path_retry_delay;
    if (debug)
        w.log().debug("ai", object().name() + " found no destination on the navigation mesh");
}

void bot::on_frame()
{
    player_controller* pc = my_pc.get();
    float dt = world().time().delta();
    if (pc && !pc->is_dead)
    {
        walk_and_aim(dt);
        enemy_scan_timer += dt;
        if (enemy_scan_timer >= enemy_scan_time)
        {
            enemy_scan_timer = 0;
            ScanForEnemys();
        }
    }
    if (debug)
        debug_output();
}

void bot::walk_and_aim(float dt)
{
    player_controller& pc = *my_pc;
    Vec3 p = object().position();
    // Without a route the bot stands, but it still turns and fires at an enemy; it looks for a new destination
    // once the retry delay has passed.
    bool walking = !path.corners.empty();
    Vec3 c = walking ? path.corners[std::size_t(cur_point_index)] : p;
    move_dir = direction_to(p, c);
    move_input = {move_dir.x, move_dir.z};

    player_controller* enemy = enemy_pc.get();
    if (!enemy)
    {
        if (walking)
            rotate_input = {move_dir.x, move_dir.z};
        pc.Shoot(false);
    }
    else
    {
        rotate_vector = enemy->object().position() - p;
        float k = std::clamp(reaction_time * dt, 0.0f, 1.0f);
        rotate_input.x += (rotate_vector.x - rotate_input.x) * k;
        rotate_input.y += (rotate_vector.z - rotate_input.y) * k;
        // A bot holds its fire while a wall stands between it and its enemy: the shot could only hit the wall.
        pc.Shoot(can_see(*enemy));
        if (enemy->is_dead)
            enemy_pc = {};
    }
    pc.Input(move_input, rotate_input);

    if (!walking)
    {
        retry_timer_ -= dt;
        if (retry_timer_ <= 0)
            CalculateNewPath({}, false);
        return;
    }
    trs_pos = {p.x, 0, p.z};
    corner_pos = {c.x, 0, c.z};
    // At a low frame rate one step is longer than min_point_dist, and the bot would circle the corner for ever.
    float reach = std::max(min_point_dist, pc.move_speed * dt);
    if (distance(trs_pos, corner_pos) < reach)
    {
        ++cur_point_index;
        if (cur_point_index == int(path.corners.size()))
            CalculateNewPath({}, false);
    }
    watch_progress(dt);
}

void bot::watch_progress(float dt)
{
    // A path is walked at full speed, so a bot that hardly moves is held by something the mesh does not know
    // (another character standing in the way): it picks a new destination rather than stand there.
    stuck_timer_ += dt;
    if (stuck_timer_ < stuck_time)
        return;
    Vec3 p = object().position();
    if (flat_distance(p, stuck_from_) < stuck_distance)
        CalculateNewPath({}, false);
    stuck_timer_ = 0;
    stuck_from_ = p;
}

void bot::ScanForEnemys()
{
    World& w = world();
    enemy_scan_time = w.random().range(enemy_scan_min_time, enemy_scan_max_time);
    Vec3 p = object().position();
    std::span<const OverlapHit> found = w.physics().overlap_sphere(p, scan_radius, players_layer, true);
    float best = 1000;
    for (const OverlapHit& hit : found)
    {
        Collider* c = collider_from_user(w, hit.user);
        if (!c)
            continue;
        SceneObject& o = c->object();
        if (player_controller* pc = o.get_component<player_controller>();
            pc && pc != my_pc.get() && !pc->is_dead)
        {
            float d = distance(p, o.position());
            if (d < best && can_see(*pc))
            {
                enemy_pc = pc;
                best = d;
            }
        }
        if (!obj_to_pickup)
            if (pickuped_object* item = o.get_component<pickuped_object>())
            {
                obj_to_pickup = item;
                CalculateNewPath(o.position(), true);
            }
    }
    if (found.size() == 2)
        enemy_pc = {};
}

bool bot::can_see(const player_controller& target) const
{
    PhysicsWorld& physics = world().physics();
    Vec3 from = object().position() + Vec3{0, eye_height, 0};
    Vec3 to = target.object().position() + Vec3{0, chest_height, 0};
    Vec3 d = to - from;
    float len = length(d);
    if (len < 1e-4f)
        return true;
    auto hit = physics.raycast(from, d * (1.0f / len), len, sight_mask_);
    return !hit;
}

std::optional<Vec3> bot::destination() const
{
    if (path.corners.empty())
        return std::nullopt;
    return path.corners.back();
}

void bot::debug_output() const
{
    Log& log = world().log();
    log.debug("ai", format("All Corners Count %zu", path.corners.size()));
    log.debug("ai", format("Cur Corner %d", cur_point_index));
    if (std::size_t(cur_point_index) < path.corners.size())
    {
        Vec3 c = path.corners[std::size_t(cur_point_index)];
        log.debug("ai", format("corner ray from (%.2f, %.2f, %.2f) to (%.2f, %.2f, %.2f)", double(c.x), double(c.y),
                               double(c.z), double(c.x), double(c.y + 10), double(c.z)));
    }
}

void bot::dump_state(DumpWriter& out) const
{
    if (auto d = destination())
    {
        out.begin("destination");
        out.field("x", d->x);
        out.field("y", d->y);
        out.field("z", d->z);
        out.end();
    }
    else
        out.field("destination", "none");
    out.field("cur_point_index", cur_point_index);
    out.field("corners", int(path.corners.size()));
    out.field("reaction_time", reaction_time);
    const player_controller* e = enemy_pc.get();
    const net_view* ev = e ? e->nv.get() : nullptr;
    // The enemy by its participant identity, 0 for none, so that dumps of two members can be compared.
    out.field("enemy", ev ? ev->net_id : 0);
    const pickuped_object* item = obj_to_pickup.get();
    out.field("wanted_item", item ? std::string_view(item->object().name()) : std::string_view("none"));
}

void register_ai_components(Registry& registry)
{
    registry.add<bot>("bot");
}

} // namespace game
