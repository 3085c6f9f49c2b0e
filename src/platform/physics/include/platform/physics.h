// The physics world of one game World: layers, colliders, bodies, joints, triggers, queries and character movers.
#pragma once

#include "base/log.h"
#include "base/slot_id.h"
#include "platform/base.h"

#include "platform/base.h"
#include "base/math.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform
{

/// A collider: static, attached to a body, or the capsule of a character mover.
using ColliderId = SlotId<struct ColliderTag>;
/// A rigid body, dynamic or kinematic.
using BodyId = SlotId<struct BodyTag>;
/// A joint between two bodies.
using JointId = SlotId<struct JointTag>;
/// A character mover.
using MoverId = SlotId<struct MoverTag>;

/// Index of a collision layer, below max_layers.
using Layer = std::uint8_t;
/// Number of layer slots of a world.
constexpr int max_layers = 16;
/// The layer every collider is on unless told otherwise; named "Default".
constexpr Layer default_layer = 0;

/// A set of layers, one bit per layer index.
struct LayerMask
{
    std::uint32_t bits = 0;

    /// Every layer.
    static constexpr LayerMask all() { return {(1u << max_layers) - 1}; }
    /// No layer: a query with it finds nothing.
    static constexpr LayerMask none() { return {0}; }
    /// Only `layer`; an index out of range gives the empty mask.
    static constexpr LayerMask of(Layer layer) { return {layer < max_layers ? 1u << layer : 0u}; }
    [[nodiscard]] constexpr bool contains(Layer layer) const { return layer < max_layers && (bits >> layer) & 1u; }
    [[nodiscard]] constexpr bool empty() const { return bits == 0; }
    friend constexpr LayerMask operator|(LayerMask a, LayerMask b) { return {a.bits | b.bits}; }
    friend constexpr LayerMask operator&(LayerMask a, LayerMask b) { return {a.bits & b.bits}; }
    friend constexpr bool operator==(LayerMask, LayerMask) = default;
};

/// The kinds of collider geometry.
enum class ShapeKind : std::uint8_t
{
    box,
    sphere,
    capsule,
    mesh,
};

/// Geometry of a collider in its own frame (metres). Only the fields of its kind are read. Mesh data is copied when
/// the collider is made, so the spans need to live only for that call.
struct Shape
{
    ShapeKind kind = ShapeKind::box;
    /// Box: half the size along x, y and z; each > 0.
    Vec3 half_extents{0.5f, 0.5f, 0.5f};
    /// Sphere and capsule radius; > 0.
    float radius = 0.5f;
    /// Capsule: total height along y, caps included; shorter than 2 * radius is treated as a sphere.
    float height = 2.0f;
    /// Mesh: vertex positions and three indices per triangle (either winding; both faces collide).
    std::span<const Vec3> vertices{};
    std::span<const std::uint32_t> indices{};

    /// Shorthands for one kind each, the other fields left at their defaults.
    static Shape box(Vec3 half_extents) { return {.kind = ShapeKind::box, .half_extents = half_extents}; }
    static Shape sphere(float radius) { return {.kind = ShapeKind::sphere, .radius = radius}; }
    static Shape capsule(float radius, float height)
    {
        return {.kind = ShapeKind::capsule, .radius = radius, .height = height};
    }
    static Shape mesh(std::span<const Vec3> vertices, std::span<const std::uint32_t> indices)
    {
        return {.kind = ShapeKind::mesh, .vertices = vertices, .indices = indices};
    }
};

/// A new collider. With no `body` it is static: placed at `position`/`rotation` and moved only by
/// set_collider_pose. With a body it moves with the body (one collider per body; meshes cannot go on bodies).
struct ColliderDef
{
    Shape shape{};
    /// Centre and turn of the shape in its owner's frame (the static pose or the body).
    Vec3 offset{};
    Quat offset_rotation{};
    /// World pose of a static collider; ignored on a body.
    Vec3 position{};
    Quat rotation{};
    /// The body to attach to; none makes a static collider.
    BodyId body{};
    Layer layer = default_layer;
    /// A trigger has no contact response; it reports what enters it (see trigger_contacts).
    bool trigger = false;
    /// Trigger only: the layers whose colliders it reports, on top of the layer pair table.
    LayerMask detects = LayerMask::all();
    bool enabled = true;
    /// Colliders and movers with the same non-zero group never touch, push or trigger each other (a character and
    /// its own bones); ray casts and overlaps still see them.
    std::uint32_t group = 0;
    /// The caller's tag, handed back in hits and contacts.
    std::uint64_t user = 0;
};

/// A new rigid body. It takes part in the world once a collider is attached and enabled.
struct BodyDef
{
    Vec3 position{};
    Quat rotation{};
    /// Kilograms, > 0; kept while kinematic and used when it turns dynamic.
    float mass = 1.0f;
    /// Kinematic bodies move only where they are put (set_kinematic_target, teleports) and push dynamic ones.
    bool kinematic = false;
    bool use_gravity = true;
    Vec3 linear_velocity{};
    /// Fraction of velocity lost per second, 0..1.
    float linear_damping = 0.0f;
    float angular_damping = 0.05f;
    /// A dynamic body slower than both speeds (metres and radians per second, >= 0) for longer than `sleep_time`
    /// seconds (>= 0) falls asleep with the bodies it is joined to or touches, once they rest too, and stays
    /// where it is until an impulse, a new velocity, a teleport, a moving body joined to or touching it, or a
    /// collider placed against it wakes it. A speed of 0 never sleeps.
    float sleep_linear_speed = 0.8f;
    float sleep_angular_speed = 1.0f;
    float sleep_time = 2.0f;
    std::uint64_t user = 0;
};

/// A cone-twist joint (shoulder, hip, neck) between two bodies, set up from where they are when it is made.
struct JointDef
{
    BodyId a{};
    BodyId b{};
    /// World position of the pivot at creation.
    Vec3 anchor{};
    /// World direction of the twist axis at creation (usually along the child bone).
    Vec3 axis{0, 1, 0};
    /// Half angle of the cone the axis may swing within, radians (0..pi).
    float swing_limit = 0.7f;
    /// Largest turn about the axis either way, radians (0..pi).
    float twist_limit = 0.5f;
    /// Solver passes over this joint in a step (1..max_joint_iterations); 0 takes the world's, 10. Fewer cost
    /// less and let a fast-swinging joint open a little further before it closes again.
    int solver_iterations = 0;
};

/// Most solver passes a joint may ask for.
constexpr int max_joint_iterations = 100;

/// A character mover: an upright capsule moved by simple_move.
struct MoverDef
{
    /// World position of the mover's origin; the capsule's centre is at position + center.
    Vec3 position{};
    Vec3 center{};
    float radius = 0.5f;
    /// Total height, caps included; at least 2 * radius.
    float height = 2.0f;
    /// Highest ledge it climbs without being blocked, metres (>= 0).
    float step_offset = 0.3f;
    /// Steepest ground it stands and walks on, degrees from level (0..90).
    float slope_limit = 45.0f;
    Layer layer = default_layer;
    /// See ColliderDef::group.
    std::uint32_t group = 0;
    /// Tag of the mover's collider.
    std::uint64_t user = 0;
};

/// A trigger entered by another (solid) collider during the last step, with both colliders' tags.
struct TriggerContact
{
    ColliderId trigger{};
    ColliderId other{};
    std::uint64_t trigger_user = 0;
    std::uint64_t other_user = 0;
};

/// Where a ray met a collider. `normal` is the unit surface normal facing the ray's origin side.
struct RayHit
{
    ColliderId collider{};
    std::uint64_t user = 0;
    Vec3 point{};
    Vec3 normal{};
    /// Metres from the ray's origin.
    float distance = 0;
};

/// A collider found by an overlap query.
struct OverlapHit
{
    ColliderId collider{};
    std::uint64_t user = 0;
};

/// Receives wireframes of the world from debug_draw.
class PhysicsDebugDraw
{
public:
    virtual ~PhysicsDebugDraw() = default;
    /// One segment in world space, metres.
    virtual void line(Vec3 a, Vec3 b, Color color) = 0;
};

/// How a new world is set up.
struct PhysicsWorldDef
{
    /// Metres per second squared; also pulls movers down.
    Vec3 gravity{0, -9.81f, 0};
};

/// One world of colliders and bodies over Bullet. Not thread-safe; no globals, so many can live side by side.
/// Every call with a none or stale id is a safe no-op: actions return false, reads return the value given in their
/// comment. Bad values (non-finite, out of range) are refused with a log line. Ids belong to the world that made
/// them. Dynamic bodies and movers pass through each other.
class PhysicsWorld
{
public:
    /// `log` must outlive the world. A moved-from world may only be destroyed or assigned to.
    explicit PhysicsWorld(Log& log, const PhysicsWorldDef& def = {});
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
    PhysicsWorld(PhysicsWorld&&) noexcept;
    PhysicsWorld& operator=(PhysicsWorld&&) noexcept;

    /// Advances the simulation by `dt` seconds (the game steps 0.02 s): kinematic targets are reached, dynamic
    /// bodies move, then trigger contacts are gathered. A dt that is not finite and positive does nothing.
    void step(float dt);
    /// The trigger contacts that began during the last step, each entry reported once until it leaves (or is
    /// disabled or removed) and comes back. Ordered by trigger, then other collider, in creation order. Valid until
    /// the next step; the ids in it may since have been removed.
    [[nodiscard]] std::span<const TriggerContact> trigger_contacts() const;

    // Layers

    /// The index of a named layer; none for an unknown name. "Default" is 0; the others are named with add_layer.
    [[nodiscard]] std::optional<Layer> layer_index(std::string_view name) const;
    /// Names the next free layer slot, or returns the layer already of that name; none when every slot is named.
    std::optional<Layer> add_layer(std::string_view name);
    /// The layer's name; empty for an unnamed slot.
    [[nodiscard]] std::string_view layer_name(Layer layer) const;
    /// The mask of the named layers; unknown names are logged and left out.
    [[nodiscard]] LayerMask mask_of(std::initializer_list<std::string_view> names) const;
    [[nodiscard]] LayerMask mask_of(std::span<const std::string> names) const;
    /// Whether bodies, movers and triggers on these two layers meet (default: every pair). Queries use masks.
    void set_layers_collide(Layer a, Layer b, bool collide);
    [[nodiscard]] bool layers_collide(Layer a, Layer b) const;

    // Colliders

    /// A new collider; none (and a log line) when the def is unusable.
    ColliderId create_collider(const ColliderDef& def);
    /// Removes a static or body collider (a body left without one stops taking part). A mover's collider goes
    /// with its mover: false here.
    bool remove_collider(ColliderId id);
    /// A disabled collider takes part in nothing: no contacts, triggers, queries or mover sweeps.
    bool set_enabled(ColliderId id, bool enabled);
    /// False for none.
    [[nodiscard]] bool is_enabled(ColliderId id) const;
    [[nodiscard]] bool is_valid(ColliderId id) const;
    /// Teleports a static collider; false for body and mover colliders (move their owner).
    bool set_collider_pose(ColliderId id, Vec3 position, Quat rotation);
    bool set_collider_layer(ColliderId id, Layer layer);
    /// default_layer for none.
    [[nodiscard]] Layer collider_layer(ColliderId id) const;
    /// 0 for none.
    [[nodiscard]] std::uint64_t collider_user(ColliderId id) const;
    /// A new tag for what queries and contacts report (its owner's identity changed); false for none.
    bool set_collider_user(ColliderId id, std::uint64_t user);
    /// False for none.
    [[nodiscard]] bool is_trigger(ColliderId id) const;
    /// The body it is attached to; none for static and mover colliders.
    [[nodiscard]] BodyId collider_body(ColliderId id) const;
    /// The mover it belongs to; none otherwise.
    [[nodiscard]] MoverId collider_mover(ColliderId id) const;

    // Bodies

    /// A new body; none (and a log line) when the def is unusable.
    BodyId create_body(const BodyDef& def);
    /// Removes the body with its collider and its joints.
    bool remove_body(BodyId id);
    [[nodiscard]] bool is_valid(BodyId id) const;
    /// Switches between kinematic and dynamic; either way the body starts at rest.
    bool set_kinematic(BodyId id, bool kinematic);
    /// False for none.
    [[nodiscard]] bool is_kinematic(BodyId id) const;
    /// Zero for none.
    [[nodiscard]] Vec3 body_position(BodyId id) const;
    /// Identity for none.
    [[nodiscard]] Quat body_rotation(BodyId id) const;
    /// Teleports the body (no sweep, no velocity); a pending kinematic target is dropped.
    bool set_body_pose(BodyId id, Vec3 position, Quat rotation);
    /// Kinematic bodies only: where the body is at the end of the next step. It travels there with the matching
    /// velocity, so dynamic bodies in its way are pushed.
    bool set_kinematic_target(BodyId id, Vec3 position, Quat rotation);
    /// Dynamic bodies only: adds `impulse` (newton seconds) at the centre of mass.
    bool apply_impulse(BodyId id, Vec3 impulse);
    /// Dynamic bodies only: adds `impulse` at the world point `at` (which also spins the body).
    bool apply_impulse_at(BodyId id, Vec3 impulse, Vec3 at);
    /// Whether a dynamic body is asleep (see BodyDef::sleep_time); false for kinematic bodies and none.
    [[nodiscard]] bool is_sleeping(BodyId id) const;
    /// Metres per second; zero for none.
    [[nodiscard]] Vec3 linear_velocity(BodyId id) const;
    /// Dynamic bodies only.
    bool set_linear_velocity(BodyId id, Vec3 velocity);
    /// The attached collider; none if there is none.
    [[nodiscard]] ColliderId body_collider(BodyId id) const;
    /// 0 for none.
    [[nodiscard]] std::uint64_t body_user(BodyId id) const;
    /// False for none.
    bool set_body_user(BodyId id, std::uint64_t user);

    // Joints

    /// A new joint; none when a body is missing or both are the same. The joined bodies do not collide.
    JointId create_joint(const JointDef& def);
    bool remove_joint(JointId id);
    [[nodiscard]] bool is_valid(JointId id) const;

    // Character movers

    /// A new mover with its capsule collider; none (and a log line) when the def is unusable.
    MoverId create_mover(const MoverDef& def);
    /// Removes the mover and its collider.
    bool remove_mover(MoverId id);
    [[nodiscard]] bool is_valid(MoverId id) const;
    /// Moves the mover for `dt` seconds: horizontally by `velocity` (its y is ignored) and down by gravity, which
    /// builds up while it is not grounded. It slides along static colliders, kinematic bodies and other movers on
    /// layers its layer meets, climbs ledges up to its step offset, stays on walkable ground going down, and pushes
    /// nothing. False (nothing moves) for none, a disabled collider, or a bad velocity or dt.
    bool simple_move(MoverId id, Vec3 velocity, float dt);
    /// Whether the last simple_move ended standing on walkable ground; false for none.
    [[nodiscard]] bool is_grounded(MoverId id) const;
    /// Zero for none.
    [[nodiscard]] Vec3 mover_position(MoverId id) const;
    /// Teleports the mover; it is not grounded until its next move.
    bool set_mover_position(MoverId id, Vec3 position);
    /// The velocity the last simple_move actually achieved, metres per second; zero for none.
    [[nodiscard]] Vec3 mover_velocity(MoverId id) const;
    /// The mover's capsule collider; none for none.
    [[nodiscard]] ColliderId mover_collider(MoverId id) const;

    // Queries

    /// The first collider along the ray within `max_distance` metres (longer rays are cut to 10 km) on a layer of
    /// `mask`; triggers only when asked. A ray that starts inside a shape does not hit that shape. None when nothing
    /// is hit or the direction is zero.
    [[nodiscard]] std::optional<RayHit> raycast(Vec3 origin, Vec3 direction, float max_distance,
                                                LayerMask mask = LayerMask::all(), bool include_triggers = false) const;
    /// The first collider that a sphere of `radius` metres meets as its centre moves from `origin` along
    /// `direction` for at most `max_distance` metres, on a layer of `mask`; triggers only when asked. The hit's
    /// `distance` is how far the centre got, `point` and `normal` are those of the contact. A shape the sphere
    /// already overlaps at `origin` is not reliably reported: test an overlap there first. None when nothing is met,
    /// or for a zero direction or a radius that is not above 0.
    [[nodiscard]] std::optional<RayHit> sphere_cast(Vec3 origin, float radius, Vec3 direction, float max_distance,
                                                    LayerMask mask = LayerMask::all(),
                                                    bool include_triggers = false) const;
    /// Every hit along the ray, nearest first (ties in creation order). Valid until the next raycast_all.
    std::span<const RayHit> raycast_all(Vec3 origin, Vec3 direction, float max_distance,
                                        LayerMask mask = LayerMask::all(), bool include_triggers = false);
    /// Every collider whose shape (not just its bounds) touches the sphere, on a layer of `mask`, triggers only
    /// when asked, in creation order. Valid until the next overlap_sphere.
    std::span<const OverlapHit> overlap_sphere(Vec3 center, float radius, LayerMask mask = LayerMask::all(),
                                               bool include_triggers = false);

    /// Draws every enabled collider, mover and joint as lines.
    void debug_draw(PhysicsDebugDraw& draw);

    /// Live objects, for tests and debug overlays.
    [[nodiscard]] std::size_t collider_count() const;
    [[nodiscard]] std::size_t body_count() const;
    [[nodiscard]] std::size_t joint_count() const;
    [[nodiscard]] std::size_t mover_count() const;

    /// The private state; defined inside the physics library only.
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
