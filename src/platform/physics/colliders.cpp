// Colliders: their shapes, their owners (the static world, a body, a mover) and switching them on and off.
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

// The finiteness test matters for infinity, which would pass `v > 0`; NaN fails either way. Zero
// is refused too.
bool positive(float v) { return std::isfinite(v) && v > 0; }

} // namespace

// Checks the definition first and builds the Bullet shape last, so `c.shape` is set only on
// success. A refusal is logged and may leave `c` partly filled, since `kind` is written before any
// check; the caller has to drop the record then, as `create_collider` does.
bool PhysicsWorld::Impl::build_shape(ColliderRec& c, const Shape& shape)
{
    c.kind = shape.kind;
    switch (shape.kind)
    {
    case ShapeKind::box:
        if (!positive(shape.half_extents.x) || !positive(shape.half_extents.y) || !positive(shape.half_extents.z))
        {
            log.warning("physics", format("box collider refused: half extents %g %g %g must be positive",
                                          double(shape.half_extents.x), double(shape.half_extents.y),
                                          double(shape.half_extents.z)));
            return false;
        }
        c.half_extents = shape.half_extents;
        c.shape = std::make_unique<btBoxShape>(to_bt(shape.half_extents));
        return true;
    case ShapeKind::sphere:
        if (!positive(shape.radius))
        {
            log.warning("physics", format("sphere collider refused: radius %g", double(shape.radius)));
            return false;
        }
        c.radius = shape.radius;
        c.shape = std::make_unique<btSphereShape>(shape.radius);
        return true;
    case ShapeKind::capsule:
    {
        if (!positive(shape.radius) || !std::isfinite(shape.height))
        {
            log.warning("physics", format("capsule collider refused: radius %g, height %g", double(shape.radius),
                                          double(shape.height)));
            return false;
        }
        // `height` counts the round caps, while Bullet wants only the segment between their
        // centres. Height 1.8 with radius 0.3 gives a segment of 1.2 and a `half_segment` of 0.6.
        // Height 0.5 with the same radius would give -0.1, so it becomes 0 and the capsule is a
        // plain sphere, 0.6 tall.
        float segment = std::max(0.0f, shape.height - 2 * shape.radius);
        c.radius = shape.radius;
        c.half_segment = segment * 0.5f;
        c.shape = std::make_unique<btCapsuleShape>(shape.radius, segment);
        return true;
    }
    case ShapeKind::mesh:
    {
        if (shape.vertices.empty() || shape.indices.empty() || shape.indices.size() % 3 != 0)
        {
            log.warning("physics", format("mesh collider refused: %zu vertices, %zu indices (need whole triangles)",
                                          shape.vertices.size(), shape.indices.size()));
            return false;
        }
        for (Vec3 v : shape.vertices)
        {
            if (!is_finite(v))
            {
                log.warning("physics", "mesh collider refused: a vertex is not finite");
                return false;
            }
        }
        // Bullet looks vertices up by these indices without checking them, so one past the end
        // would read outside the array.
        for (std::uint32_t i : shape.indices)
        {
            if (i >= shape.vertices.size())
            {
                log.warning("physics", format("mesh collider refused: index %u past %zu vertices", i,
                                              shape.vertices.size()));
                return false;
            }
        }
        // Bullet's triangle array keeps pointers to these two buffers rather than copies. The
        // record therefore holds them, and neither may be resized or freed while the shape lives.
        c.mesh_vertices.reserve(shape.vertices.size() * 3);
        for (Vec3 v : shape.vertices)
            c.mesh_vertices.insert(c.mesh_vertices.end(), {v.x, v.y, v.z});
        c.mesh_indices.assign(shape.indices.begin(), shape.indices.end());
        // Counts are in triangles and vertices, strides in bytes: a cube of 36 indices over 8
        // vertices is passed as 12 triangles and 8 vertices.
        c.mesh_arrays = std::make_unique<btTriangleIndexVertexArray>(
            int(c.mesh_indices.size() / 3), c.mesh_indices.data(), int(3 * sizeof(int)), int(shape.vertices.size()),
            c.mesh_vertices.data(), int(3 * sizeof(btScalar)));
        // Builds the bounding tree over the triangles here, with compressed bounds (`true`). The
        // shape refers to `mesh_arrays` by pointer, so that has to outlive it.
        c.shape = std::make_unique<btBvhTriangleMeshShape>(c.mesh_arrays.get(), true);
        return true;
    }
    }
    log.warning("physics", "collider refused: unknown shape kind");
    return false;
}

// Expects a finished record: shape built, `object` set and, for a body's collider, a body that
// exists, as it is used without a null check. Entering the broadphase comes last, once the id, the
// user pointer and the body's link are in place.
ColliderId PhysicsWorld::Impl::register_collider(std::unique_ptr<ColliderRec> rec)
{
    ColliderRec& c = *rec;
    c.serial = next_serial++;
    // Only the pointer moves into the table; the record stays where it is on the heap, so `c`
    // remains good below.
    c.id = colliders.insert(std::move(rec));
    // The way back from a Bullet object to its record. It holds a raw address, so the record must
    // not be relocated while the object can still be met.
    c.object->setUserPointer(&c);
    if (c.trigger)
    {
        triggers.push_back({c.serial, c.id});
        // Room for a few inside, so the first ones to come in do not grow it mid-fight.
        c.inside.reserve(4);
    }
    if (c.owner == Owner::body)
        body(c.body)->collider = c.id;
    sync_membership(c);
    return c.id;
}

// Every refusal happens before the body is touched, so a failed call leaves the body as it was and
// returns an empty id. Without a body the collider joins the static world with a collision object
// of its own; with one it lends its shape to the body's rigid body.
ColliderId PhysicsWorld::create_collider(const ColliderDef& def)
{
    Impl& w = *impl_;
    if (def.layer >= max_layers)
    {
        w.log.warning("physics", format("collider refused: layer %d is out of range", int(def.layer)));
        return {};
    }
    if (!is_finite(def.offset) || !is_finite(def.offset_rotation) || !is_finite(def.position) ||
        !is_finite(def.rotation))
    {
        w.log.warning("physics", "collider refused: its pose is not finite");
        return {};
    }
    BodyRec* b = nullptr;
    if (!def.body.is_none())
    {
        b = w.body(def.body);
        if (b == nullptr)
        {
            w.log.warning("physics", "collider refused: its body does not exist");
            return {};
        }
        if (!b->collider.is_none())
        {
            w.log.warning("physics", "collider refused: the body already has a collider");
            return {};
        }
        // Bullet's triangle mesh shape is meant for static objects and has no inertia to give a
        // moving body.
        if (def.shape.kind == ShapeKind::mesh)
        {
            w.log.warning("physics", "collider refused: mesh colliders are static only");
            return {};
        }
    }

    auto rec = std::make_unique<ColliderRec>();
    ColliderRec& c = *rec;
    if (!w.build_shape(c, def.shape))
        return {};
    c.layer = def.layer;
    c.trigger = def.trigger;
    if (c.trigger)
        c.inside.reserve(16);
    c.detects = def.detects;
    c.enabled = def.enabled;
    c.group = def.group;
    c.user = def.user;
    c.local = to_bt(def.offset, normalized(def.offset_rotation));
    // A trigger still takes part in overlap detection, but the solver does not push anything away
    // from it.
    int response = def.trigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0;

    if (b == nullptr)
    {
        c.owner = Owner::world;
        c.pose = to_bt(def.position, normalized(def.rotation));
        c.own_object = std::make_unique<btCollisionObject>();
        c.object = c.own_object.get();
        c.object->setCollisionShape(c.shape.get());
        // The offset applies first, in the collider's own frame. With the pose at (5, 0, 0) turned
        // 90 degrees about Y, an offset of (1, 0, 0) lands at (5, 0, -1).
        c.object->setWorldTransform(c.pose * c.local);
        c.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | response);
        // Asleep, Bullet leaves its bounds alone every step (set_collider_pose moves them when it moves), and the
        // broadphase keeps it with the fixed objects instead of testing it against everything again. It still
        // meets every awake body, mover and query.
        c.object->setActivationState(ISLAND_SLEEPING);
        return w.register_collider(std::move(rec));
    }

    c.owner = Owner::body;
    c.body = def.body;
    // Read before the offset changes and put back by `place` after, so that attaching a collider
    // with an offset does not shift the body's own pose. `local_inverse` must change together with
    // `local`.
    btTransform body_pose = b->pose();
    b->local = c.local;
    b->local_inverse = c.local.inverse();
    b->place(body_pose);
    btRigidBody& rigid = *b->rigid;
    c.object = &rigid;
    rigid.setCollisionShape(c.placed_shape());
    // The old no-response bit is cleared first, or a body that once carried a trigger would stay
    // without response under a solid collider. The body's other flags are kept.
    rigid.setCollisionFlags((rigid.getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE) | response);
    // The collider is passed in because `b->collider` is not set until `register_collider` runs.
    w.update_mass(*b, &c);
    return w.register_collider(std::move(rec));
}

bool PhysicsWorld::remove_collider(ColliderId id)
{
    ColliderRec* c = impl_->collider(id);
    if (c == nullptr)
        return false;
    // Checked before `take`, so a refused removal leaves the record in the table.
    if (c->owner == Owner::mover)
    {
        impl_->log.warning("physics", "a mover's collider goes with its mover: remove the mover");
        return false;
    }
    impl_->destroy_collider(impl_->colliders.take(id));
    return true;
}

bool PhysicsWorld::set_enabled(ColliderId id, bool enabled)
{
    ColliderRec* c = impl_->collider(id);
    if (c == nullptr)
        return false;
    // True means the id is valid, not that something changed. Repeating the current state does no
    // work and forgets no contacts.
    if (c->enabled == enabled)
        return true;
    c->enabled = enabled;
    if (enabled)
    {
        impl_->sync_membership(*c);
    }
    else
    {
        impl_->switch_off(*c);
        impl_->forget_contacts(*c);
    }
    return true;
}

bool PhysicsWorld::is_enabled(ColliderId id) const
{
    const ColliderRec* c = impl_->collider(id);
    return c != nullptr && c->enabled;
}

bool PhysicsWorld::is_valid(ColliderId id) const { return impl_->collider(id) != nullptr; }

bool PhysicsWorld::set_collider_pose(ColliderId id, Vec3 position, Quat rotation)
{
    ColliderRec* c = impl_->collider(id);
    // Only static colliders can be placed directly; one on a body or a mover is refused without a
    // log line.
    if (c == nullptr || c->owner != Owner::world)
        return false;
    if (!is_finite(position) || !is_finite(rotation))
    {
        impl_->log.warning("physics", "collider pose refused: not finite");
        return false;
    }
    c->pose = to_bt(position, normalized(rotation));
    c->object->setWorldTransform(c->pose * c->local);
    // Has to follow the new transform, from which the bounds are taken. The object sleeps, so no
    // step would refresh them later and queries would go on looking for it at its old place.
    impl_->update_bounds(*c);
    return true;
}

bool PhysicsWorld::set_collider_layer(ColliderId id, Layer layer)
{
    ColliderRec* c = impl_->collider(id);
    if (c == nullptr)
        return false;
    if (layer >= max_layers)
    {
        impl_->log.warning("physics", format("collider layer %d is out of range", int(layer)));
        return false;
    }
    if (c->layer == layer)
        return true;
    c->layer = layer;
    // A disabled collider just remembers the layer; `set_enabled` syncs its membership when it is
    // switched on again.
    if (c->enabled)
        impl_->sync_membership(*c);
    return true;
}

Layer PhysicsWorld::collider_layer(ColliderId id) const
{
    const ColliderRec* c = impl_->collider(id);
    // A dead id gives the same answer as a collider really on the default layer; `is_valid` tells
    // them apart.
    return c ? c->layer : default_layer;
}

std::uint64_t PhysicsWorld::collider_user(ColliderId id) const
{
    const ColliderRec* c = impl_->collider(id);
    return c ? c->user : 0;
}

bool PhysicsWorld::set_collider_user(ColliderId id, std::uint64_t user)
{
    ColliderRec* c = impl_->collider(id);
    if (c == nullptr)
        return false;
    c->user = user;
    return true;
}

bool PhysicsWorld::is_trigger(ColliderId id) const
{
    const ColliderRec* c = impl_->collider(id);
    return c != nullptr && c->trigger;
}

BodyId PhysicsWorld::collider_body(ColliderId id) const
{
    const ColliderRec* c = impl_->collider(id);
    // Empty for a dead id and also for a static collider, whose `body` is left unset at creation.
    return c ? c->body : BodyId{};
}

MoverId PhysicsWorld::collider_mover(ColliderId id) const
{
    const ColliderRec* c = impl_->collider(id);
    return c ? c->mover : MoverId{};
}

} // namespace platform
