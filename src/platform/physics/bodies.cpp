// Rigid bodies (dynamic and kinematic, switchable), their motion, and the cone-twist joints between them.
#include "bullet_math.h"
#include "world_impl.h"
#include "platform/base.h"
#include "base/log.h"

#include <algorithm>
#include <cmath>

namespace platform
{

using namespace physics;

namespace
{

constexpr float pi = 3.14159265358979323846f;

bool unit_range(float v) { return std::isfinite(v) && v >= 0 && v <= 1; }

// The finite test is needed for infinity, which passes v >= 0; NaN fails the comparison anyway.
bool not_negative(float v) { return std::isfinite(v) && v >= 0; }

/// Wakes a dynamic body that the game moved or pushed; its time at rest starts over.
void wake(BodyRec& b)
{
    // Bullet's activation state and our rest_time are separate clocks. Without resetting the
    // second, a body that had rested nearly long enough could be sent to sleep again almost at
    // once.
    b.rigid->activate(true);
    b.rest_time = 0;
}

/// Radius of the largest sphere inside the shape: how far it may move in a step before it could tunnel.
float inner_radius(const ColliderRec& c)
{
    switch (c.kind)
    {
    case ShapeKind::box:
        // The thinnest side decides: half extents of 0.5, 0.1 and 2 give 0.1.
        return std::min({c.half_extents.x, c.half_extents.y, c.half_extents.z});
    case ShapeKind::sphere:
    case ShapeKind::capsule:
        return c.radius;
    case ShapeKind::mesh:
        break;
    }
    // A mesh gets no inner sphere, and 0 as the threshold in update_mass turns Bullet's continuous
    // collision off for it.
    return 0;
}

} // namespace

// Must run again whenever the body's kind changes. b.mass is left alone while the body is
// kinematic, so switching back restores its mass. c may be null: the inertia then stays zero,
// which Bullet takes as a body that impulses cannot turn.
void PhysicsWorld::Impl::update_mass(BodyRec& b, const ColliderRec* c)
{
    btRigidBody& rigid = *b.rigid;
    btVector3 inertia(0, 0, 0);
    if (b.kinematic)
    {
        // Mass 0 gives a zero inverse mass, so contacts and joints cannot push a kinematic body.
        rigid.setMassProps(0, inertia);
        rigid.setCcdMotionThreshold(0);
    }
    else
    {
        if (c != nullptr)
            c->placed_shape()->calculateLocalInertia(b.mass, inertia);
        rigid.setMassProps(b.mass, inertia);
        float r = c ? inner_radius(*c) : 0;
        // Sweeping starts once the body moves farther than r in a step. For a sphere of radius 0.5
        // that is over 30 units a second at 60 steps a second, and the swept sphere has radius
        // 0.45, a little inside the real shape.
        rigid.setCcdMotionThreshold(r);
        rigid.setCcdSweptSphereRadius(r * 0.9f);
    }
    // The world-space tensor is derived from the local inertia just set, so this has to come after
    // setMassProps.
    rigid.updateInertiaTensor();
}

// Moves the kinematic bodies to the targets queued by set_kinematic_target, then empties the
// queue. Each target is used once; a body without a new one stays where it is.
void PhysicsWorld::Impl::apply_kinematic_targets()
{
    for (BodyId id : targeted)
    {
        BodyRec* b = body(id);
        // An id here can be out of date: its body was removed, or set_body_pose or set_kinematic
        // dropped the target. An id can also be queued twice, if a target was set, dropped by
        // set_body_pose and set again; clearing has_target at the first visit makes the second do
        // nothing.
        if (b == nullptr || !b->has_target)
            continue;
        b->has_target = false;
        if (!b->kinematic)
            continue;
        // Bullet derives the kinematic velocity from the last interpolation pose to this one during the step.
        btTransform t = b->target * b->local;
        b->rigid->setWorldTransform(t);
        // Outside the world no step brings the interpolation pose along. Setting both keeps the
        // body from showing a large false velocity, covering all the moves made meanwhile, when it
        // enters the world.
        if (!b->in_world)
            b->rigid->setInterpolationWorldTransform(t);
    }
    targeted.clear();
}

void PhysicsWorld::Impl::update_sleep(float dt)
{
    // The list is rebuilt at each call and holds the bodies found asleep in this one, not only
    // those that have just fallen asleep.
    sleepers.clear();
    for (btRigidBody* rigid : dynamic_bodies())
    {
        const ColliderRec* c = record_of(rigid);
        BodyRec* b = c ? body(c->body) : nullptr;
        if (b == nullptr)
            continue;
        int state = rigid->getActivationState();
        if (state == ISLAND_SLEEPING || state == DISABLE_DEACTIVATION)
        {
            // A sleeping body's count is held at zero, so once woken it has to rest for its full
            // sleep_time again.
            b->rest_time = 0;
            if (state == ISLAND_SLEEPING)
                sleepers.push_back(b->id);
            continue;
        }
        // Bullet's own count would put every body to sleep after one time for all; ours is kept per body, so
        // Bullet's stays at zero and a body wants to sleep only when we say so. Bullet still wakes it (and its
        // island) when it moves faster than its thresholds, which are the same speeds.
        rigid->setDeactivationTime(0);
        btScalar lin = rigid->getLinearSleepingThreshold();
        btScalar ang = rigid->getAngularSleepingThreshold();
        // Squared lengths spare the square roots. Because the test is >=, a threshold of 0 is met
        // even by a motionless body, so setting either sleeping speed to 0 keeps the body awake.
        if (rigid->getLinearVelocity().length2() >= lin * lin || rigid->getAngularVelocity().length2() >= ang * ang)
        {
            b->rest_time = 0;
            continue;
        }
        b->rest_time += dt;
        // The time must be exceeded, not just reached: with sleep_time 0.5 and dt 0.25 the body
        // asks on the third quiet call, at 0.75. This is only a request; Bullet puts an island to
        // sleep when all its bodies want it.
        if (b->rest_time > b->sleep_time && state == ACTIVE_TAG)
            rigid->setActivationState(WANTS_DEACTIVATION);
    }
}

// Checks the whole definition before building anything, so a refused body leaves nothing behind
// but a warning and an empty id. The new body has no collider yet.
BodyId PhysicsWorld::create_body(const BodyDef& def)
{
    Impl& w = *impl_;
    if (!is_finite(def.position) || !is_finite(def.rotation) || !is_finite(def.linear_velocity))
    {
        w.log.warning("physics", "body refused: its pose or velocity is not finite");
        return {};
    }
    if (!std::isfinite(def.mass) || def.mass <= 0)
    {
        w.log.warning("physics", format("body refused: mass %g must be positive", double(def.mass)));
        return {};
    }
    if (!unit_range(def.linear_damping) || !unit_range(def.angular_damping))
    {
        w.log.warning("physics", "body refused: damping must lie in 0..1");
        return {};
    }
    if (!not_negative(def.sleep_linear_speed) || !not_negative(def.sleep_angular_speed) ||
        !not_negative(def.sleep_time))
    {
        w.log.warning("physics", "body refused: sleeping speeds and time must be finite and not negative");
        return {};
    }
    auto rec = std::make_unique<BodyRec>();
    BodyRec& b = *rec;
    b.mass = def.mass;
    b.kinematic = def.kinematic;
    b.use_gravity = def.use_gravity;
    b.user = def.user;
    b.sleep_time = def.sleep_time;
    // Bullet needs a shape at construction, so the shared empty_shape stands in until there is a
    // collider. With no motion state, the pose lives in the rigid body itself.
    btRigidBody::btRigidBodyConstructionInfo info(def.kinematic ? 0 : def.mass, nullptr, &w.empty_shape);
    info.m_startWorldTransform = to_bt(def.position, normalized(def.rotation));
    info.m_linearDamping = def.linear_damping;
    info.m_angularDamping = def.angular_damping;
    info.m_linearSleepingThreshold = def.sleep_linear_speed;
    info.m_angularSleepingThreshold = def.sleep_angular_speed;
    b.rigid = std::make_unique<btRigidBody>(info);
    btRigidBody& rigid = *b.rigid;
    rigid.setUserPointer(nullptr);
    if (!def.use_gravity)
    {
        // The flag keeps Bullet from giving the body the world's gravity when it is added to the
        // world; setting zero alone would be overwritten then.
        rigid.setFlags(rigid.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rigid.setGravity(btVector3(0, 0, 0));
    }
    if (def.kinematic)
    {
        rigid.setCollisionFlags(rigid.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // A kinematic body is moved by its targets and must never be put to sleep; update_sleep
        // also skips this state.
        rigid.forceActivationState(DISABLE_DEACTIVATION);
    }
    else
    {
        // Only a dynamic body takes the starting velocity. For a kinematic one Bullet works it out
        // from the movement, so def.linear_velocity is checked but not used.
        rigid.setLinearVelocity(to_bt(def.linear_velocity));
    }
    w.update_mass(b, nullptr);
    // b still refers to the record after the move, since only the owning pointer changes hands.
    // The id exists only once the record is inserted, so it is stored afterwards.
    b.id = w.bodies.insert(std::move(rec));
    return b.id;
}

bool PhysicsWorld::remove_body(BodyId id)
{
    Impl& w = *impl_;
    BodyRec* b = w.body(id);
    if (b == nullptr)
        return false;
    // Joints go first because each constraint refers to both rigid bodies, and this one is about
    // to go. The loop walks a copy so that destroy_joint may change b->joints.
    for (JointId j : std::vector<JointId>(b->joints))
        w.destroy_joint(j);
    if (!b->collider.is_none())
        w.destroy_collider(w.colliders.take(b->collider));
    w.bodies.take(id);
    return true;
}

bool PhysicsWorld::is_valid(BodyId id) const { return impl_->body(id) != nullptr; }

// Switches a body between dynamic and kinematic in place, keeping its id, pose and mass but
// stopping its motion. Asking for the kind it already has returns true and leaves its velocity and
// target alone.
bool PhysicsWorld::set_kinematic(BodyId id, bool kinematic)
{
    Impl& w = *impl_;
    BodyRec* b = w.body(id);
    if (b == nullptr)
        return false;
    if (b->kinematic == kinematic)
        return true;
    ColliderRec* c = w.collider(b->collider);
    // Taken out before the flags change, because Bullet chooses the body's collision group and its
    // list of moving bodies when it is added. sync_membership at the end settles its place again
    // under the new kind.
    if (c != nullptr)
        w.leave_world(*c);
    b->kinematic = kinematic;
    // Its id may still be in targeted; apply_kinematic_targets passes over it because this flag is
    // off.
    b->has_target = false;
    btRigidBody& rigid = *b->rigid;
    int flags = rigid.getCollisionFlags();
    rigid.setCollisionFlags(kinematic ? flags | btCollisionObject::CF_KINEMATIC_OBJECT
                                      : flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    w.update_mass(*b, c);
    rigid.setLinearVelocity(btVector3(0, 0, 0));
    rigid.setAngularVelocity(btVector3(0, 0, 0));
    rigid.clearForces();
    // The interpolation pose is brought to the current one and its velocities zeroed, so that no
    // leftover motion turns into a velocity in the next step.
    rigid.setInterpolationWorldTransform(rigid.getWorldTransform());
    rigid.setInterpolationLinearVelocity(btVector3(0, 0, 0));
    rigid.setInterpolationAngularVelocity(btVector3(0, 0, 0));
    // Forced because Bullet's ordinary setActivationState will not leave DISABLE_DEACTIVATION, and
    // a body turned dynamic could then never sleep.
    rigid.forceActivationState(kinematic ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    rigid.setDeactivationTime(0);
    b->rest_time = 0;
    if (c != nullptr)
        w.sync_membership(*c);
    return true;
}

bool PhysicsWorld::is_kinematic(BodyId id) const
{
    const BodyRec* b = impl_->body(id);
    return b != nullptr && b->kinematic;
}

Vec3 PhysicsWorld::body_position(BodyId id) const
{
    const BodyRec* b = impl_->body(id);
    // An unknown id gives the origin, which is also a valid position; is_valid tells the two
    // apart. body_rotation does the same with the identity.
    return b ? to_vec3(b->pose().getOrigin()) : Vec3{};
}

Quat PhysicsWorld::body_rotation(BodyId id) const
{
    const BodyRec* b = impl_->body(id);
    return b ? normalized(to_quat(b->pose().getRotation())) : Quat::identity();
}

bool PhysicsWorld::set_body_pose(BodyId id, Vec3 position, Quat rotation)
{
    BodyRec* b = impl_->body(id);
    if (b == nullptr)
        return false;
    if (!is_finite(position) || !is_finite(rotation))
    {
        impl_->log.warning("physics", "body pose refused: not finite");
        return false;
    }
    btRigidBody& rigid = *b->rigid;
    // Both poses, so that a kinematic body gets no velocity out of the jump.
    b->place(to_bt(position, normalized(rotation)));
    // The world-space inertia depends on the orientation, which has just changed.
    rigid.updateInertiaTensor();
    // Drops a target still waiting, which would otherwise carry the body away from this pose when
    // the targets are applied.
    b->has_target = false;
    if (b->in_world)
    {
        if (!b->kinematic)
            wake(*b);
        // Refreshes the bounding box now, so that the broadphase finds the body at its new place
        // without waiting for the next step.
        impl_->world.updateSingleAabb(&rigid);
    }
    return true;
}

bool PhysicsWorld::set_kinematic_target(BodyId id, Vec3 position, Quat rotation)
{
    BodyRec* b = impl_->body(id);
    if (b == nullptr || !b->kinematic)
        return false;
    if (!is_finite(position) || !is_finite(rotation))
    {
        impl_->log.warning("physics", "kinematic target refused: not finite");
        return false;
    }
    // Queued only when no target is waiting; a further call before the targets are applied just
    // replaces the pose, so the last one wins.
    if (!b->has_target)
        impl_->targeted.push_back(id);
    b->has_target = true;
    b->target = to_bt(position, normalized(rotation));
    return true;
}

bool PhysicsWorld::apply_impulse(BodyId id, Vec3 impulse)
{
    BodyRec* b = impl_->body(id);
    if (b == nullptr || b->kinematic || !is_finite(impulse))
        return false;
    wake(*b);
    // An impulse is divided by the mass: 4 along x on a body of mass 2 adds 2 to its x velocity,
    // with no turning.
    b->rigid->applyCentralImpulse(to_bt(impulse));
    return true;
}

bool PhysicsWorld::apply_impulse_at(BodyId id, Vec3 impulse, Vec3 at)
{
    BodyRec* b = impl_->body(id);
    if (b == nullptr || b->kinematic || !is_finite(impulse) || !is_finite(at))
        return false;
    wake(*b);
    // Bullet wants the point as an offset from the centre of mass in world axes: with the centre
    // at (1, 0, 0) and at = (1, 2, 0) it gets (0, 2, 0). The farther the push passes from the
    // centre, the more it turns the body.
    b->rigid->applyImpulse(to_bt(impulse), to_bt(at) - b->rigid->getCenterOfMassPosition());
    return true;
}

bool PhysicsWorld::is_sleeping(BodyId id) const
{
    const BodyRec* b = impl_->body(id);
    // A body that merely wants to sleep still counts as awake, as do kinematic bodies and those
    // outside the world.
    return b != nullptr && !b->kinematic && b->in_world && b->rigid->getActivationState() == ISLAND_SLEEPING;
}

Vec3 PhysicsWorld::linear_velocity(BodyId id) const
{
    const BodyRec* b = impl_->body(id);
    return b ? to_vec3(b->rigid->getLinearVelocity()) : Vec3{};
}

bool PhysicsWorld::set_linear_velocity(BodyId id, Vec3 velocity)
{
    BodyRec* b = impl_->body(id);
    if (b == nullptr || b->kinematic || !is_finite(velocity))
        return false;
    // Wakes the body whatever the speed, so setting a velocity of zero also restarts its time at
    // rest.
    wake(*b);
    b->rigid->setLinearVelocity(to_bt(velocity));
    return true;
}

ColliderId PhysicsWorld::body_collider(BodyId id) const
{
    const BodyRec* b = impl_->body(id);
    return b ? b->collider : ColliderId{};
}

std::uint64_t PhysicsWorld::body_user(BodyId id) const
{
    const BodyRec* b = impl_->body(id);
    // 0 is returned for an unknown id and equally for a body whose user value is 0.
    return b ? b->user : 0;
}

bool PhysicsWorld::set_body_user(BodyId id, std::uint64_t user)
{
    BodyRec* b = impl_->body(id);
    if (b == nullptr)
        return false;
    b->user = user;
    return true;
}

JointId PhysicsWorld::create_joint(const JointDef& def)
{
    Impl& w = *impl_;
    BodyRec* a = w.body(def.a);
    BodyRec* b = w.body(def.b);
    // Two unknown ids are refused by the null tests; a == b catches a joint from a body to itself.
    if (a == nullptr || b == nullptr || a == b)
    {
        w.log.warning("physics", "joint refused: it needs two different live bodies");
        return {};
    }
    Vec3 axis = normalized(def.axis);
    if (!is_finite(def.anchor) || !is_finite(axis) || axis == Vec3{} || !std::isfinite(def.swing_limit) ||
        !std::isfinite(def.twist_limit))
    {
        w.log.warning("physics", "joint refused: anchor, axis or limits are not usable");
        return {};
    }
    if (def.solver_iterations < 0 || def.solver_iterations > max_joint_iterations)
    {
        w.log.warning("physics", format("joint refused: %d solver iterations (0 for the world's, up to %d)",
                                        def.solver_iterations, max_joint_iterations));
        return {};
    }
    // The twist axis of a cone-twist frame is its x axis.
    btTransform frame(shortestArcQuat(btVector3(1, 0, 0), to_bt(axis)), to_bt(def.anchor));
    // The world frame is expressed in each body's own space: with body a unturned at (1, 0, 0) and
    // the anchor at (3, 0, 0), frame_a sits at (2, 0, 0). Both come from the present poses, so the
    // joint starts with no swing or twist, and the bodies must be posed before it is made.
    btTransform frame_a = a->rigid->getWorldTransform().inverse() * frame;
    btTransform frame_b = b->rigid->getWorldTransform().inverse() * frame;
    auto rec = std::make_unique<JointRec>();
    rec->a = def.a;
    rec->b = def.b;
    rec->constraint = std::make_unique<btConeTwistConstraint>(*a->rigid, *b->rigid, frame_a, frame_b);
    // Limits are radians from 0 to pi: 4 becomes pi and -1 becomes 0. The same swing is used for
    // both directions, giving a round cone.
    float swing = std::clamp(def.swing_limit, 0.0f, pi);
    rec->constraint->setLimit(swing, swing, std::clamp(def.twist_limit, 0.0f, pi));
    if (def.solver_iterations > 0)
        rec->constraint->setOverrideNumSolverIterations(def.solver_iterations);
    JointRec& j = *rec;
    j.id = w.joints.insert(std::move(rec));
    // Both bodies list the joint, so that removing either one also destroys it. The lists are
    // filled before sync_joints runs on a.
    a->joints.push_back(j.id);
    b->joints.push_back(j.id);
    w.sync_joints(*a);
    return j.id;
}

bool PhysicsWorld::remove_joint(JointId id)
{
    // Tested first so that an id already removed, perhaps along with one of its bodies, gives
    // false and never reaches destroy_joint.
    if (impl_->joints.get(id) == nullptr)
        return false;
    impl_->destroy_joint(id);
    return true;
}

bool PhysicsWorld::is_valid(JointId id) const { return impl_->joints.get(id) != nullptr; }

} // namespace platform
