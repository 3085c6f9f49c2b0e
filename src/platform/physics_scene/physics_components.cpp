// Colliders, bodies, joints and the mover as components: their lifetime follows the component's.
#include "platform/physics_components.h"

#include "platform/registry.h"
#include "platform/internal/world_access.h"
#include "platform/internal/physics_bridge.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace platform
{

namespace
{
// Ties physics objects to scene components: creation makes the collider, body or mover from the
// component's fields and the object's pose and scale, and destruction removes it. Colliders
// without a body or mover and all bodies sign up with PhysicsBridge, which pushes object poses in
// before a step and lets dynamic bodies write theirs back after it. Physics records carry the
// component's handle as their user tag, which leads from a query or contact back to the component.
// The character mover stays off that list and syncs with its object inside its own calls.
std::uint64_t user_of(const Component& c)
{
    return c.handle().value();
}

// Multiplies the local scales up to the root axis by axis and drops the sign at the end, so
// mirrored objects still get positive sizes: -2 under a parent of 3 gives 6.
Vec3 abs_scale(const SceneObject& o)
{
    Vec3 s = o.local_scale();
    for (const SceneObject* p = o.parent(); p; p = p->parent())
    {
        Vec3 ps = p->local_scale();
        s = {s.x * ps.x, s.y * ps.y, s.z * ps.z};
    }
    return {std::abs(s.x), std::abs(s.y), std::abs(s.z)};
}

bool same_bits(Vec3 a, Vec3 b)
{
    // Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to its own copy. The cast compiles
    // only while Vec3 is exactly three 32-bit values.
    return std::bit_cast<std::array<std::uint32_t, 3>>(a) == std::bit_cast<std::array<std::uint32_t, 3>>(b);
}

Vec3 scaled(Vec3 v, Vec3 s)
{
    return {v.x * s.x, v.y * s.y, v.z * s.z};
}

// A character's mover and its bones share a group so that they never touch each other; queries still see all.
std::uint32_t character_group(const SceneObject& o)
{
    // The walk starts at the object itself, so the mover's own object and the bones below it
    // arrive at the same handle index. The nearest mover upwards wins, and without one the group
    // is 0.
    for (const SceneObject* p = &o; p; p = p->parent())
        if (p->get_component<CharacterMover>())
            return p->handle().index;
    return 0;
}
} // namespace

Collider* collider_from_user(World& world, std::uint64_t user)
{
    // A tag whose handle no longer resolves gives null, which the cast passes on. The cast also
    // turns away components that are not colliders, such as a Rigidbody, whose handles serve as
    // tags too.
    auto* c = static_cast<Component*>(WorldAccess::handles(world).get(Handle::from_value(user)));
    return dynamic_cast<Collider*>(c);
}

// --- Collider ---

Rigidbody* Collider::attached_body() const
{
    return object().get_component<Rigidbody>();
}

void Collider::on_create()
{
    create_in_physics();
    PhysicsWorld& pw = world().physics();
    // Decided once, after creation, because only then is it known whether the collider belongs to
    // a body or a mover. A collider that could not be made is not tracked either.
    follows_object_ = id_ && !pw.collider_body(id_) && !pw.collider_mover(id_);
    if (follows_object_)
        WorldAccess::find_system<PhysicsBridge>(world())->track(*this);
}

void Collider::create_in_physics()
{
    PhysicsWorld& pw = world().physics();
    ColliderDef def;
    def.shape = shape();
    // The offset is scaled like the shape: a centre of 1 on an object of scale 2 lies 2 units from
    // its origin.
    def.offset = scaled(center, abs_scale(object()));
    def.position = object().position();
    def.rotation = object().rotation();
    def.layer = Layer(object().layer());
    def.trigger = is_trigger;
    def.enabled = is_active_and_enabled();
    def.user = user_of(*this);
    def.group = character_group(object());
    // Asking through body() makes the body now if its own component has not been created yet, so
    // the order of components on an object does not matter.
    if (Rigidbody* rb = attached_body())
        def.body = rb->body();
    id_ = pw.create_collider(def);
    // Remembering the creation pose keeps the first sync_pose from placing the collider again
    // where it already stands.
    last_position_ = def.position;
    last_rotation_ = def.rotation;
    if (!id_)
        world().log().error("physics", "could not make the collider of " + object().path());
}

void Collider::on_enable()
{
    world().physics().set_enabled(id_, true);
}

void Collider::on_disable()
{
    world().physics().set_enabled(id_, false);
}

void Collider::on_destroy()
{
    world().physics().remove_collider(id_);
    id_ = {};
}

void Collider::on_reuse()
{
    // A reused component has a new handle, which queries and contacts must report; and the step's list let go of
    // the old one.
    world().physics().set_collider_user(id_, user_of(*this));
    // The follow flag from on_create still holds, as reuse keeps the same physics collider.
    if (follows_object_)
        WorldAccess::find_system<PhysicsBridge>(world())->track(*this);
    // Only a collider that follows its object moves here; one on a body goes with the body's own reset.
    sync_pose();
}

void Collider::sync_pose()
{
    if (!follows_object_ || !id_)
        return;
    Vec3 p = object().position();
    Quat r = object().rotation();
    // An exact comparison: an object at rest costs two compares a step and leaves the physics
    // world untouched, while the smallest real move gets through.
    if (p == last_position_ && r == last_rotation_)
        return;
    last_position_ = p;
    last_rotation_ = r;
    world().physics().set_collider_pose(id_, p, r);
}

Shape BoxCollider::shape() const
{
    return Shape::box(scaled(size * 0.5f, abs_scale(object())));
}

Shape SphereCollider::shape() const
{
    Vec3 s = abs_scale(object());
    // A ball cannot be stretched, so the largest axis decides: radius 0.5 under a scale of 1, 2, 3
    // becomes 1.5.
    return Shape::sphere(radius * std::max({s.x, s.y, s.z}));
}

Shape CapsuleCollider::shape() const
{
    Vec3 s = abs_scale(object());
    // The capsule stands along y, so y scales its height and the wider of x and z its radius:
    // radius 0.5 and height 2 under a scale of 2, 3, 1 become 1 and 6.
    return Shape::capsule(radius * std::max(s.x, s.z), height * s.y);
}

Shape MeshCollider::shape() const
{
    Vec3 s = abs_scale(object());
    // Cleared first, since another call would otherwise append a second copy of the vertices.
    world_vertices_.clear();
    for (Vec3 v : vertices)
        world_vertices_.push_back(scaled(v, s));
    return Shape::mesh(world_vertices_, indices);
}

// --- Rigidbody ---

BodyId Rigidbody::body()
{
    // The body takes its settings from the fields as they are at the first call; changing mass or
    // drag afterwards does not reach it through here.
    if (!body_)
        body_ = world().physics().create_body({.position = object().position(),
                                               .rotation = object().rotation(),
                                               .mass = mass,
                                               .kinematic = is_kinematic,
                                               .use_gravity = use_gravity,
                                               .linear_damping = drag,
                                               .angular_damping = angular_drag,
                                               .sleep_linear_speed = sleep_velocity,
                                               .sleep_angular_speed = sleep_angular_velocity,
                                               .sleep_time = sleep_time,
                                               .user = user_of(*this)});
    return body_;
}

void Rigidbody::on_create()
{
    // Kept because set_kinematic overwrites is_kinematic during play, and on_reuse has to find the
    // starting value again.
    designer_kinematic_ = is_kinematic;
    (void)body();
    join_step();
}

void Rigidbody::on_reuse()
{
    PhysicsWorld& pw = world().physics();
    // A new handle: the step's list dropped the old one, and queries report the new one.
    pw.set_body_user(body_, user_of(*this));
    // Left true, the flag would make join_step believe the new handle is already listed, and the
    // body would miss its steps.
    in_step_list_ = false;
    if (is_kinematic != designer_kinematic_)
        set_kinematic(designer_kinematic_);
    // Needed even after set_kinematic, which places the body only when turning it dynamic. The
    // speed is cleared last so that nothing carries over from the previous use.
    pw.set_body_pose(body(), object().position(), object().rotation());
    pw.set_linear_velocity(body_, Vec3{});
}

void Rigidbody::on_enable()
{
    join_step();
}

void Rigidbody::join_step()
{
    // Creation, enabling and set_kinematic all come through here; the flag, set by track and
    // cleared when the bridge drops the body, keeps it from being listed and stepped twice.
    if (!in_step_list_)
        WorldAccess::find_system<PhysicsBridge>(world())->track(*this);
}

void Rigidbody::on_destroy()
{
    world().physics().remove_body(body_);
    body_ = {};
}

void Rigidbody::set_kinematic(bool kinematic)
{
    // Set before join_step, because the bridge's takes_part_in_step reads this field to choose
    // between following the object and carrying it.
    is_kinematic = kinematic;
    // A body turning dynamic starts from where its object is now, which may differ from the last
    // target it was given.
    if (!kinematic)
        world().physics().set_body_pose(body(), object().position(), object().rotation());
    world().physics().set_kinematic(body(), kinematic);
    // A switched-off kinematic bone has been dropped from the step list; once dynamic it must be
    // back on it, or its object would not follow.
    join_step();
}

void Rigidbody::add_impulse(Vec3 impulse)
{
    world().physics().apply_impulse(body(), impulse);
}

Vec3 Rigidbody::velocity() const
{
    return world().physics().linear_velocity(body_);
}

bool Rigidbody::is_sleeping() const
{
    return world().physics().is_sleeping(body_);
}

void Rigidbody::before_step()
{
    // The pose is given as a target to reach during the step, not as a jump. Dynamic bodies on the
    // same list pass through here untouched.
    if (is_kinematic && is_active_and_enabled())
        world().physics().set_kinematic_target(body(), object().position(), object().rotation());
}

void Rigidbody::after_step()
{
    // A sleeping body has not moved, and its object keeps its place.
    if (is_kinematic || !body_ || is_sleeping())
        return;
    object().set_position(world().physics().body_position(body_));
    object().set_rotation(world().physics().body_rotation(body_));
}

// --- Joint ---

void Joint::on_start()
{
    SceneObject* parent = object().parent();
    // The path is searched from the parent, so siblings can be joined. An object without a parent
    // ends up with no partner, whatever the path.
    SceneObject* other = connected.empty() ? parent : (parent ? parent->find_child(connected) : nullptr);
    Rigidbody* mine = object().get_component<Rigidbody>();
    Rigidbody* theirs = other ? other->get_component<Rigidbody>() : nullptr;
    if (!mine || !theirs)
    {
        world().log().warning("physics", "joint on " + object().path() + " has no body to connect");
        return;
    }
    // The other body is side a and this one side b. The joint sits at this object's origin, and
    // its axis is turned from the object's frame into the world's.
    id_ = world().physics().create_joint(
        {.a = theirs->body(), .b = mine->body(), .anchor = object().position(), .axis = rotate(object().rotation(), axis),
         .swing_limit = swing_limit, .twist_limit = twist_limit, .solver_iterations = solver_iterations});
}

void Joint::on_destroy()
{
    world().physics().remove_joint(id_);
}

// --- CharacterMover ---

Shape CharacterMover::shape() const
{
    // Radius and height are used as given, without the object's scale, just as create_in_physics
    // hands them to the mover.
    return Shape::capsule(radius, height);
}

void CharacterMover::create_in_physics()
{
    PhysicsWorld& pw = world().physics();
    mover_ = pw.create_mover({.position = object().position(),
                              .center = center,
                              .radius = radius,
                              .height = height,
                              .step_offset = step_offset,
                              .slope_limit = slope_limit,
                              .layer = Layer(object().layer()),
                              .group = character_group(object()),
                              .user = user_of(*this)});
    // With the mover's collider as its id, the enabling and disabling inherited from Collider work
    // on the mover as well.
    id_ = pw.mover_collider(mover_);
    placed_ = false;
    // The mover's definition carries no enabled switch, so one created on an inactive object is
    // switched off afterwards.
    if (!is_active_and_enabled())
        pw.set_enabled(id_, false);
}

bool CharacterMover::simple_move(Vec3 velocity)
{
    // A move may change position, speed and grounding, so the next set_position must go through
    // even for the same point.
    placed_ = false;
    PhysicsWorld& pw = world().physics();
    // The object may have been placed by the game since the last move.
    Vec3 at = object().position();
    // A gap of up to 0.0001 counts as rounding and keeps the mover's own position; an object put
    // 0.05 away takes the mover along first.
    if (distance(at, pw.mover_position(mover_)) > 1e-4f)
        pw.set_mover_position(mover_, at);
    bool ok = pw.simple_move(mover_, velocity, world().time().delta());
    object().set_position(pw.mover_position(mover_));
    return ok;
}

bool CharacterMover::is_grounded() const
{
    return world().physics().is_grounded(mover_);
}

Vec3 CharacterMover::velocity() const
{
    return world().physics().mover_velocity(mover_);
}

void CharacterMover::set_position(Vec3 p)
{
    object().set_position(p);
    // A copy of a character that stands still is placed at the same point every frame. Compared bit for bit: the
    // mover's capsule, its bounds and its broadphase leaf would come out exactly as they are.
    if (placed_ && same_bits(p, placed_at_))
        return;
    // A placement that reports failure leaves placed_ false, so the same point is tried again on
    // the next call.
    placed_ = world().physics().set_mover_position(mover_, p);
    placed_at_ = p;
}

void CharacterMover::on_destroy()
{
    placed_ = false;
    // Collider's on_destroy is not called: the collider came with the mover, so the mover is what
    // gets removed and both ids are cleared.
    world().physics().remove_mover(mover_);
    mover_ = {};
    id_ = {};
}

// --- registration ---

void register_physics_components(Registry& r)
{
    // Each reader below captures this by value, so none refers to a local of this function after
    // it returns.
    auto collider_fields = [](Collider& c, Fields& f) {
        f.read("is_trigger", c.is_trigger);
        f.read("center", c.center);
    };
    r.add<BoxCollider>("box_collider").reusable().fields([=](BoxCollider& c, Fields& f) {
        collider_fields(c, f);
        f.read("size", c.size);
    });
    r.add<SphereCollider>("sphere_collider").reusable().fields([=](SphereCollider& c, Fields& f) {
        collider_fields(c, f);
        f.read("radius", c.radius);
    });
    r.add<CapsuleCollider>("capsule_collider").fields([=](CapsuleCollider& c, Fields& f) {
        collider_fields(c, f);
        f.read("radius", c.radius);
        f.read("height", c.height);
    });
    r.add<MeshCollider>("mesh_collider").fields([=](MeshCollider& c, Fields& f) {
        collider_fields(c, f);
        std::string preset;
        f.read("preset", preset);
        if (preset == "ramp")
        {
            // A unit wedge rising along +z from y = -0.5 to 0.5, scaled by the object.
            c.vertices = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f},
                          {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f}};
            c.indices = {0, 2, 1, 0, 3, 2, 0, 1, 5, 0, 5, 4, 4, 5, 2, 4, 2, 3, 0, 4, 3, 1, 2, 5};
        }
        else if (!preset.empty())
            f.fail("preset", "unknown mesh preset \"" + preset + "\"");
        std::vector<float> flat;
        std::vector<int> idx;
        f.read("vertices", flat);
        f.read("indices", idx);
        if (flat.size() % 3 != 0)
            f.fail("vertices", "vertices come in x, y, z triples");
        // Explicit vertices are appended to the preset's. After "ramp", which has 6, the first of
        // them has index 6, and the check below counts both.
        for (std::size_t i = 0; i + 2 < flat.size(); i += 3)
            c.vertices.push_back({flat[i], flat[i + 1], flat[i + 2]});
        for (int i : idx)
        {
            if (i < 0 || std::size_t(i) >= c.vertices.size())
                return f.fail("indices", "an index points past the vertices");
            c.indices.push_back(std::uint32_t(i));
        }
        if (c.indices.size() % 3 != 0)
            f.fail("indices", "indices come in triangles");
    });
    r.add<Rigidbody>("rigidbody").reusable().fields([](Rigidbody& c, Fields& f) {
        f.read("mass", c.mass);
        f.read("is_kinematic", c.is_kinematic);
        f.read("use_gravity", c.use_gravity);
        f.read("drag", c.drag);
        f.read("angular_drag", c.angular_drag);
        f.read("sleep_velocity", c.sleep_velocity);
        f.read("sleep_angular_velocity", c.sleep_angular_velocity);
        f.read("sleep_time", c.sleep_time);
        auto share = [&](const char* key, float value) {
            // Written as a negated range so that NaN, which fails every comparison, is refused
            // too.
            if (!(value >= 0 && value <= 1))
                f.fail(key, "must be from 0 to 1: the share of the speed lost per second");
        };
        auto not_negative = [&](const char* key, float value) {
            if (!(value >= 0) || !std::isfinite(value))
                f.fail(key, "must be 0 or more");
        };
        share("drag", c.drag);
        share("angular_drag", c.angular_drag);
        not_negative("sleep_velocity", c.sleep_velocity);
        not_negative("sleep_angular_velocity", c.sleep_angular_velocity);
        not_negative("sleep_time", c.sleep_time);
    });
    r.add<Joint>("joint").fields([](Joint& c, Fields& f) {
        f.read("connected", c.connected);
        f.read("axis", c.axis);
        f.read("swing_limit", c.swing_limit);
        f.read("twist_limit", c.twist_limit);
        f.read("solver_iterations", c.solver_iterations);
        if (c.solver_iterations < 0 || c.solver_iterations > max_joint_iterations)
            f.fail("solver_iterations", format("must be from 0 (the world's) to %d", max_joint_iterations));
    });
    // is_trigger is not read here, because create_in_physics does not pass it on to the mover.
    r.add<CharacterMover>("character_mover").fields([](CharacterMover& c, Fields& f) {
        f.read("center", c.center);
        f.read("radius", c.radius);
        f.read("height", c.height);
        f.read("step_offset", c.step_offset);
        f.read("slope_limit", c.slope_limit);
    });
}

} // namespace platform
