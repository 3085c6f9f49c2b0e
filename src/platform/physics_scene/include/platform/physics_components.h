// Physics as components on scene objects: colliders, bodies, joints and the character mover.
#pragma once

#include "platform/physics.h"
#include "platform/scene.h"

#include <vector>

namespace platform
{

class Rigidbody;

/// Base of every collider. It takes its object's layer and pose; a collider on an object with a Rigidbody moves
/// with that body, one without follows its object. Switched off with the component or its object.
class Collider : public Component
{
public:
    bool is_trigger = false;
    /// Offset of the shape from the object's origin, in the object's frame.
    Vec3 center;

    void on_create() override;
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    /// Goes to its object's new pose at once (a reused effect starts somewhere else).
    void on_reuse() override;

    [[nodiscard]] ColliderId id() const { return id_; }
    /// The Rigidbody this collider moves with, or nullptr.
    [[nodiscard]] Rigidbody* attached_body() const;
    /// Moves a body-less collider to its object's current pose (done before each physics step).
    void sync_pose();

protected:
    /// The shape in world units (the object's scale applied).
    [[nodiscard]] virtual Shape shape() const = 0;
    virtual void create_in_physics();
    ColliderId id_;

private:
    Vec3 last_position_;
    Quat last_rotation_;
    /// A collider on a body goes where the body goes and a mover's where its mover goes: only the rest follow
    /// their object at every step.
    bool follows_object_ = false;
};

class BoxCollider : public Collider
{
public:
    Vec3 size{1, 1, 1};

protected:
    [[nodiscard]] Shape shape() const override;
};

class SphereCollider : public Collider
{
public:
    float radius = 0.5f;

protected:
    [[nodiscard]] Shape shape() const override;
};

class CapsuleCollider : public Collider
{
public:
    float radius = 0.5f;
    float height = 2;

protected:
    [[nodiscard]] Shape shape() const override;
};

/// A static triangle mesh: a box-shaped ramp ("ramp") or explicit vertices and indices.
class MeshCollider : public Collider
{
public:
    std::vector<Vec3> vertices;
    std::vector<std::uint32_t> indices;

protected:
    [[nodiscard]] Shape shape() const override;

private:
    mutable std::vector<Vec3> world_vertices_;
};

class Rigidbody : public Component
{
public:
    float mass = 1;
    bool is_kinematic = false;
    bool use_gravity = true;
    /// Fraction of the speed and of the spin lost per second, 0..1.
    float drag = 0;
    float angular_drag = 0.05f;
    /// Under both speeds (m/s, rad/s) for `sleep_time` seconds, a dynamic body sleeps until something wakes it.
    float sleep_velocity = 0.8f;
    float sleep_angular_velocity = 1.0f;
    float sleep_time = 2;

    void on_create() override;
    void on_enable() override;
    void on_destroy() override;
    /// Back to the designer's kinematic switch, at rest at its object's new pose.
    void on_reuse() override;

    /// The body, made on first use (colliders on the same object ask for it while they are created).
    BodyId body();
    void set_kinematic(bool kinematic);
    void add_impulse(Vec3 impulse);
    [[nodiscard]] Vec3 velocity() const;
    [[nodiscard]] bool is_sleeping() const;
    /// Before a step: a kinematic body is moved to its object. After a step: an object follows its dynamic body.
    void before_step();
    void after_step();
    /// Whether before_step or after_step has anything to do: a kinematic body in play follows its object, a
    /// dynamic one carries it. A switched-off kinematic bone does neither.
    [[nodiscard]] bool takes_part_in_step() const
    {
        return is_kinematic ? is_active_and_enabled() : !body_.is_none();
    }

private:
    friend class PhysicsBridge;
    /// Puts the body back on the physics step's list, which drops bodies with nothing to do.
    void join_step();

    BodyId body_;
    bool in_step_list_ = false;
    bool designer_kinematic_ = false;
};

/// A joint to the Rigidbody of another object (a ragdoll's parent bone).
class Joint : public Component
{
public:
    /// Path of the connected object from this object's parent ("" is the parent itself).
    std::string connected;
    Vec3 axis{0, 1, 0};
    float swing_limit = 0.7f;
    float twist_limit = 0.5f;
    /// Solver passes over the joint in a step; 0 takes the world's.
    int solver_iterations = 0;

    void on_start() override;
    void on_destroy() override;

private:
    JointId id_;
};

/// The character mover: a capsule that walks with simple_move, steps up and slides along walls. It is also the
/// collider the character is hit and found by.
class CharacterMover : public Collider
{
public:
    float radius = 0.4f;
    float height = 1.8f;
    float step_offset = 0.3f;
    float slope_limit = 45;

    /// Moves by `velocity` (m/s, y ignored) for this frame's time, with gravity; the object follows.
    bool simple_move(Vec3 velocity);
    [[nodiscard]] bool is_grounded() const;
    [[nodiscard]] Vec3 velocity() const;
    /// Teleports the mover and its object.
    void set_position(Vec3 p);
    void on_destroy() override;
    [[nodiscard]] MoverId mover() const { return mover_; }

protected:
    [[nodiscard]] Shape shape() const override;
    void create_in_physics() override;

private:
    MoverId mover_;
    // Where set_position last placed the mover, while no move has come since: placed there again, the mover
    // already stands there, not grounded and without speed, so only its object is set.
    Vec3 placed_at_;
    bool placed_ = false;
};

/// The collider component behind a query result's user tag, or nullptr when it is gone.
[[nodiscard]] Collider* collider_from_user(World& world, std::uint64_t user);

/// Registers "box_collider", "sphere_collider", "capsule_collider", "mesh_collider", "rigidbody", "joint" and
/// "character_mover".
void register_physics_components(Registry& registry);

} // namespace platform
