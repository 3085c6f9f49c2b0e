// The character mover: an upright capsule moved by collide-and-slide sweeps, with steps, slopes and gravity.
#include "bullet_math.h"
#include "nearby_leaves.h"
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

/// Gap kept between the capsule and what it touches, so the next sweep does not start in contact.
constexpr btScalar skin = 0.01f;
constexpr btScalar terminal_speed = 50.0f;
constexpr int slide_iterations = 4;
/// Room kept around every query's region inside the gathered one, so a leaf on the region's very edge is in.
constexpr btScalar nearby_margin = 0.05f;

/// The other movers, and the colliders grouped with other movers (a character's own collider and bones), that this
/// one stands inside at the start of a move: they neither push it nor hold it.
using Inside = std::vector<const btCollisionObject*>;

/// Whether `c` is another mover or part of one: what the mover overlaps freely.
bool of_a_mover(const ColliderRec& c)
{
    return c.owner == Owner::mover || c.group != 0;
}

/// What a mover collides with: static colliders, kinematic bodies and other movers, on layers its own meets, but
/// not what it already stands inside.
bool blocks(const PhysicsWorld::Impl& w, const ColliderRec& self, const btCollisionObject* object,
            const Inside* inside = nullptr)
{
    const ColliderRec* c = PhysicsWorld::Impl::record_of(object);
    if (c == nullptr || c == &self || c->trigger || w.is_dynamic(*c))
        return false;
    if (inside && std::find(inside->begin(), inside->end(), object) != inside->end())
        return false;
    return w.meet(self, *c);
}

struct SweepHit
{
    bool hit = false;
    btScalar fraction = 1;
    btVector3 normal{0, 1, 0};
    btVector3 point{0, 0, 0};
};

struct SweepCallback : btCollisionWorld::ConvexResultCallback
{
    SweepCallback(const PhysicsWorld::Impl& w, const ColliderRec& s, const btVector3& d, const Inside& in)
        : world(w), self(s), dir(d), inside(in)
    {
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return blocks(world, self, static_cast<btCollisionObject*>(proxy->m_clientObject), &inside);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override
    {
        btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // A surface we slide along or move away from is no obstacle; a start in contact would otherwise stick.
        if (n.dot(dir) > btScalar(-1e-3))
            return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        hit.hit = true;
        hit.fraction = r.m_hitFraction;
        hit.normal = n.normalized();
        hit.point = r.m_hitPointLocal;
        return r.m_hitFraction;
    }

    const PhysicsWorld::Impl& world;
    const ColliderRec& self;
    btVector3 dir;
    const Inside& inside;
    SweepHit hit;
};

struct PenetrationCallback : btCollisionWorld::ContactResultCallback
{
    /// `found` is the world's kept list for this query, emptied here.
    PenetrationCallback(const PhysicsWorld::Impl& w, const ColliderRec& s, Inside& found)
        : world(w), self(s), inside(found)
    {
        inside.clear();
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return blocks(world, self, static_cast<btCollisionObject*>(proxy->m_clientObject));
    }

    btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override
    {
        btScalar depth = -p.getDistance();
        if (depth <= btScalar(1e-4))
            return 0;
        const btCollisionObject* other =
            a->getCollisionObject() == self.object ? b->getCollisionObject() : a->getCollisionObject();
        // Two characters inside each other are each moved by its own member, which sees the other one where
        // that one's member last put it: pushing out of it would chase it for ever. Neither drives the other;
        // each walks out of the overlap freely.
        if (const ColliderRec* c = PhysicsWorld::Impl::record_of(other); c && of_a_mover(*c))
        {
            if (std::find(inside.begin(), inside.end(), other) == inside.end())
                inside.push_back(other);
            return 0;
        }
        if (depth <= deepest)
            return 0;
        // The normal points from the second object to the first: flip it when the mover is the second.
        btVector3 n = a->getCollisionObject() == self.object ? p.m_normalWorldOnB : -p.m_normalWorldOnB;
        deepest = depth;
        push = n * depth;
        return 0;
    }

    const PhysicsWorld::Impl& world;
    const ColliderRec& self;
    btScalar deepest = btScalar(1e-4);
    btVector3 push{0, 0, 0};
    Inside& inside;
};

struct GroundRay : btCollisionWorld::ClosestRayResultCallback
{
    GroundRay(const PhysicsWorld::Impl& w, const ColliderRec& s, const btVector3& from, const btVector3& to)
        : ClosestRayResultCallback(from, to), world(w), self(s)
    {
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return blocks(world, self, static_cast<btCollisionObject*>(proxy->m_clientObject));
    }

    const PhysicsWorld::Impl& world;
    const ColliderRec& self;
};

struct Travel
{
    btVector3 pos{0, 0, 0};
    bool grounded = false;
    bool too_high = false;
};

class MoverSweeper
{
public:
    /// The lists of what the mover stands inside and of the leaves near it are the world's, kept from move to
    /// move so that a move allocates nothing once they have grown to what a crowd needs. `reach` bounds how far
    /// any query of the move goes from where the capsule starts it; the leaves are gathered that far around.
    MoverSweeper(PhysicsWorld::Impl& w, const MoverRec& m, const ColliderRec& c, btScalar reach)
        : world_(w), mover_(m), self_(c), shape_(static_cast<const btConvexShape*>(c.shape.get())),
          inside_(w.mover_inside), nearby_(w.mover_nearby), reach_(reach)
    {
        inside_.clear();
        nearby_.reset();
        shape_->getAabb(btTransform::getIdentity(), shape_min_, shape_max_);
    }

    SweepHit sweep(const btVector3& from, const btVector3& to) const
    {
        btVector3 delta = to - from;
        btScalar length = delta.length();
        if (length < btScalar(1e-6))
            return {};
        SweepCallback cb(world_, self_, delta / length, inside_);
        btTransform a(btQuaternion::getIdentity(), from);
        btTransform b(btQuaternion::getIdentity(), to);
        btVector3 lo = from;
        btVector3 hi = from;
        lo.setMin(to);
        hi.setMax(to);
        near(lo + shape_min_, hi + shape_max_).sweep(*shape_, a, b, cb);
        return cb.hit;
    }

    /// Moves from `pos` by `motion`, sliding along what it meets. Walls, and the edges of ledges, are flattened
    /// to vertical planes so that sliding along them never lifts the capsule; only walkable faces are climbed.
    btVector3 slide(btVector3 pos, btVector3 motion, const SweepHit* first = nullptr) const
    {
        for (int i = 0; i < slide_iterations; ++i)
        {
            btScalar length = motion.length();
            if (length < btScalar(1e-5))
                break;
            SweepHit h = i == 0 && first ? *first : sweep(pos, pos + motion);
            if (!h.hit)
                return pos + motion;
            btScalar travel = std::max(btScalar(0), h.fraction * length - skin);
            pos += motion * (travel / length);
            btVector3 n = h.normal;
            if (n.y() < mover_.slope_cos || !is_face(h))
            {
                n.setY(0);
                if (n.length2() < btScalar(1e-8))
                    break;
                n.normalize();
            }
            btVector3 rest = motion * (1 - travel / length);
            motion = rest - n * rest.dot(n);
        }
        return pos;
    }

    /// Pushes `pos` out of whatever the capsule overlaps (something moved into it, or it was teleported), but for
    /// other movers, which it notes as the ones it stands inside for this move.
    btVector3 recover(btVector3 pos)
    {
        btCollisionObject* object = self_.object;
        for (int i = 0; i < 4; ++i)
        {
            object->setWorldTransform(btTransform(btQuaternion::getIdentity(), pos));
            PenetrationCallback cb(world_, self_, world_.mover_touching);
            near(pos + shape_min_, pos + shape_max_).contact(world_.world, *object, cb);
            for (const btCollisionObject* o : cb.inside)
                if (std::find(inside_.begin(), inside_.end(), o) == inside_.end())
                    inside_.push_back(o);
            if (cb.push.isZero())
                break;
            pos += cb.push + cb.push.normalized() * (skin * btScalar(0.5));
        }
        return pos;
    }

    /// One try at the move: up by `lift` (passing over ledges up to that height), across by `horizontal`, then
    /// down by the lift, this step's `fall` and `snap`. A landing on a ledge higher than the step offset above the
    /// feet is flagged too high: the caller tries again without the lift. `first` is the sweep of the whole
    /// horizontal move from `pos` when the caller has already made it.
    Travel travel(btVector3 pos, const btVector3& horizontal, btScalar lift, btScalar fall, btScalar snap,
                  const SweepHit* first = nullptr) const
    {
        Travel t;
        btScalar feet = pos.y() - btScalar(mover_.height * 0.5f);
        btScalar raised = 0;
        if (lift > 0)
        {
            SweepHit up = sweep(pos, pos + btVector3(0, lift, 0));
            raised = up.hit ? std::max(btScalar(0), up.fraction * lift - skin) : lift;
            pos.setY(pos.y() + raised);
        }
        pos = slide(pos, horizontal, lift > 0 ? nullptr : first);

        btScalar free_drop = raised + fall;
        btScalar reach = free_drop + snap;
        SweepHit down = sweep(pos, pos - btVector3(0, reach, 0));
        if (!down.hit)
        {
            pos.setY(pos.y() - free_drop);
            t.pos = pos;
            return t;
        }
        btScalar drop = std::max(btScalar(0), down.fraction * reach - skin);
        btVector3 landed = pos - btVector3(0, drop, 0);
        if (is_ground(down, landed))
        {
            t.pos = landed;
            t.grounded = true;
            t.too_high = lift > 0 && down.point.y() > feet + mover_.step_offset + btScalar(1e-3);
            return t;
        }
        // Too steep to stand on: slide down along it with what is left of the fall.
        drop = std::min(drop, free_drop);
        pos.setY(pos.y() - drop);
        btVector3 rest(0, -(free_drop - drop), 0);
        t.pos = slide(pos, rest - down.normal * rest.dot(down.normal));
        return t;
    }

    /// Whether a still move from `start` would repeat `last` exactly: the same place, step and gravity, and the
    /// same leaves around, unchanged and in the same order. Gathers the leaves the move's first query needs, so a
    /// move that goes on finds them gathered.
    bool repeats(const StillMove& last, const btVector3& start, btScalar dt, btScalar pull) const
    {
        if (!last.valid || last.at != start || last.dt != dt || last.pull != pull)
            return false;
        const std::vector<NearbyLeaves::Leaf>& leaves = near(start + shape_min_, start + shape_max_).leaves();
        if (leaves.size() != last.around.size())
            return false;
        for (std::size_t i = 0; i < leaves.size(); ++i)
        {
            const NearbyLeaves::Leaf& leaf = leaves[i];
            const StillMove::Near& was = last.around[i];
            if (leaf.object != was.object || PhysicsWorld::Impl::record_of(leaf.object)->serial != was.serial ||
                !(leaf.object->getWorldTransform() == was.transform) ||
                leaf.volume.Mins() != was.volume.Mins() || leaf.volume.Maxs() != was.volume.Maxs())
                return false;
        }
        return true;
    }

    /// Keeps this move as the one a still move from `at` would repeat, or forgets the last one when it cannot
    /// be: only a move that asked about one gathered region is a function of those leaves alone.
    void keep(StillMove& still, bool kept, const btVector3& at, btScalar dt, btScalar pull) const
    {
        still.valid = kept && gathers_ == 1;
        if (!still.valid)
            return;
        still.at = at;
        still.dt = dt;
        still.pull = pull;
        still.around.clear();
        for (const NearbyLeaves::Leaf& leaf : nearby_.leaves())
            still.around.push_back({leaf.object, PhysicsWorld::Impl::record_of(leaf.object)->serial,
                                    leaf.object->getWorldTransform(), leaf.volume});
    }

    /// Whether a downward hit is ground to stand on. On a ledge's edge the contact normal is tilted whatever the
    /// faces are, so the face just beside the contact decides: walkable on either side of the edge (the step being
    /// climbed, or the one being left) is ground; a steep slope has no such face.
    bool is_ground(const SweepHit& h, const btVector3& capsule_centre) const
    {
        if (h.normal.y() >= mover_.slope_cos)
            return true;
        btVector3 outward(h.point.x() - capsule_centre.x(), 0, h.point.z() - capsule_centre.z());
        if (outward.length2() < btScalar(1e-10))
            return false;
        outward = outward.normalized() * btScalar(0.02);
        return walkable_below(h.point + outward) || walkable_below(h.point - outward);
    }

private:
    /// The leaves near the move, gathered again only when a query's region [lo, hi] leaves the gathered one.
    /// Every object that the move's callbacks would consider passes `blocks`, so only those are kept.
    const NearbyLeaves& near(const btVector3& lo, const btVector3& hi) const
    {
        btVector3 margin(nearby_margin, nearby_margin, nearby_margin);
        if (!nearby_.covers(lo - margin, hi + margin))
        {
            btVector3 room(reach_, reach_, reach_);
            room += margin;
            ++gathers_;
            nearby_.gather(world_.broadphase, lo - room, hi + room,
                           [this](const btCollisionObject* o) { return blocks(world_, self_, o); });
        }
        return nearby_;
    }

    /// A ray's query: the closest hit of what the mover collides with.
    void ray(const btVector3& from, const btVector3& to, GroundRay& cb) const
    {
        btVector3 lo = from;
        btVector3 hi = from;
        lo.setMin(to);
        hi.setMax(to);
        near(lo, hi).ray(from, to, cb);
    }

    /// Whether the hit lies inside a face, whose normal is the contact normal, rather than on an edge or a corner,
    /// where the contact normal may point anywhere between the faces' normals.
    bool is_face(const SweepHit& h) const
    {
        btVector3 from = h.point + h.normal * btScalar(0.05);
        btVector3 to = h.point - h.normal * btScalar(0.05);
        GroundRay ray(world_, self_, from, to);
        this->ray(from, to, ray);
        return ray.hasHit() && ray.m_hitNormalWorld.normalized().dot(h.normal) > btScalar(0.98);
    }

    bool walkable_below(const btVector3& point) const
    {
        btVector3 from = point + btVector3(0, 0.1f, 0);
        btVector3 to = point - btVector3(0, 0.1f, 0);
        GroundRay ray(world_, self_, from, to);
        this->ray(from, to, ray);
        return ray.hasHit() && ray.m_hitNormalWorld.normalized().y() >= mover_.slope_cos;
    }

    PhysicsWorld::Impl& world_;
    const MoverRec& mover_;
    const ColliderRec& self_;
    const btConvexShape* shape_;
    Inside& inside_;
    NearbyLeaves& nearby_;
    btScalar reach_;
    mutable int gathers_ = 0;
    /// The capsule's bounds about its centre.
    btVector3 shape_min_;
    btVector3 shape_max_;
};

} // namespace

bool PhysicsWorld::Impl::move(MoverRec& m, ColliderRec& c, Vec3 velocity, float dt)
{
    btVector3 start = c.object->getWorldTransform().getOrigin();
    btScalar pull = std::max(btScalar(0), -gravity.y());
    if (m.grounded)
        m.vertical_speed = 0;
    m.vertical_speed = std::max(m.vertical_speed - pull * dt, -terminal_speed);
    btVector3 horizontal(velocity.x * dt, 0, velocity.z * dt);
    btScalar fall = -m.vertical_speed * dt;
    // Standing on ground it follows the ground down by up to the step offset (stairs, slopes).
    btScalar snap = m.grounded ? btScalar(m.step_offset) : btScalar(0);

    // However the move goes, it stays within this of the start: across by the horizontal move (the slides only
    // shorten it), up by the lift, down by the lift, the fall and the snap, and a steep face's slide by the fall
    // again; the probing rays reach a little past the capsule. A push out of an overlap may go further: the
    // leaves are gathered again then.
    btScalar reach = horizontal.length() + 2 * (m.step_offset + std::abs(fall) + snap) + btScalar(0.2);
    MoverSweeper s(*this, m, c, reach);

    // Standing still on the ground where it stood still before, among the same things, it stays.
    bool still = m.grounded && horizontal.x() == 0 && horizontal.z() == 0;
    if (still && s.repeats(m.still, start, dt, pull))
    {
        m.vertical_speed = 0;
        update_bounds(c);
        m.velocity = {};
        return true;
    }

    btVector3 from = s.recover(start);

    // Lifting costs a sweep or two more, so it is tried only when something is in the way at ground level.
    Travel t;
    bool may_lift = m.grounded && horizontal.length2() > btScalar(1e-12) && m.step_offset > 0;
    SweepHit ahead = s.sweep(from, from + horizontal);
    if (may_lift && ahead.hit)
        t = s.travel(from, horizontal, m.step_offset, fall, snap);
    if (!may_lift || !ahead.hit || t.too_high)
        t = s.travel(from, horizontal, 0, fall, snap, &ahead);

    s.keep(m.still, still && t.grounded && t.pos == start, start, dt, pull);
    m.grounded = t.grounded;
    if (t.grounded)
        m.vertical_speed = 0;
    c.object->setWorldTransform(btTransform(btQuaternion::getIdentity(), t.pos));
    update_bounds(c);
    m.velocity = to_vec3((t.pos - start) / dt);
    return true;
}

MoverId PhysicsWorld::create_mover(const MoverDef& def)
{
    Impl& w = *impl_;
    if (!is_finite(def.position) || !is_finite(def.center))
    {
        w.log.warning("physics", "mover refused: its position is not finite");
        return {};
    }
    if (!std::isfinite(def.radius) || def.radius <= 0 || !std::isfinite(def.height) || def.height < 2 * def.radius)
    {
        w.log.warning("physics", format("mover refused: radius %g and height %g (need height >= 2 * radius > 0)",
                                        double(def.radius), double(def.height)));
        return {};
    }
    if (!std::isfinite(def.step_offset) || def.step_offset < 0 || def.step_offset > def.height ||
        !std::isfinite(def.slope_limit) || def.slope_limit < 0 || def.slope_limit > 90)
    {
        w.log.warning("physics", format("mover refused: step offset %g or slope limit %g out of range",
                                        double(def.step_offset), double(def.slope_limit)));
        return {};
    }
    if (def.layer >= max_layers)
    {
        w.log.warning("physics", format("mover refused: layer %d is out of range", int(def.layer)));
        return {};
    }

    auto rec = std::make_unique<MoverRec>();
    MoverRec& m = *rec;
    m.center = def.center;
    m.radius = def.radius;
    m.height = def.height;
    m.step_offset = def.step_offset;
    // Standing on a slope of exactly the limit still counts.
    m.slope_cos = std::cos(def.slope_limit * deg_to_rad) - 1e-4f;
    // Room for what stands around it in a crowd, so its first still move does not allocate mid-fight.
    m.still.around.reserve(16);
    m.id = w.movers.insert(std::move(rec));

    auto col = std::make_unique<ColliderRec>();
    ColliderRec& c = *col;
    w.build_shape(c, Shape::capsule(def.radius, def.height));
    c.owner = Owner::mover;
    c.mover = m.id;
    c.layer = def.layer;
    c.group = def.group;
    c.user = def.user;
    c.own_object = std::make_unique<btCollisionObject>();
    c.object = c.own_object.get();
    c.object->setCollisionShape(c.shape.get());
    c.object->setWorldTransform(btTransform(btQuaternion::getIdentity(), to_bt(def.position + def.center)));
    // Asleep, Bullet leaves its bounds alone at every step: only a move or a placement changes them, and both
    // update them at once.
    c.object->setActivationState(ISLAND_SLEEPING);
    m.collider = w.register_collider(std::move(col));
    return m.id;
}

bool PhysicsWorld::remove_mover(MoverId id)
{
    std::unique_ptr<MoverRec> m = impl_->movers.take(id);
    if (!m)
        return false;
    impl_->destroy_collider(impl_->colliders.take(m->collider));
    return true;
}

bool PhysicsWorld::is_valid(MoverId id) const { return impl_->mover(id) != nullptr; }

bool PhysicsWorld::simple_move(MoverId id, Vec3 velocity, float dt)
{
    MoverRec* m = impl_->mover(id);
    if (m == nullptr)
        return false;
    ColliderRec* c = impl_->collider(m->collider);
    if (c == nullptr || !c->enabled)
        return false;
    // A stopped clock (time scale 0) moves nothing and is no fault: every character asks for its move each frame.
    if (dt == 0 && is_finite(velocity))
        return false;
    if (!is_finite(velocity) || !std::isfinite(dt) || !(dt > 0))
    {
        impl_->log.warning("physics", "simple_move refused: velocity or dt is not usable");
        return false;
    }
    return impl_->move(*m, *c, velocity, dt);
}

bool PhysicsWorld::is_grounded(MoverId id) const
{
    const MoverRec* m = impl_->mover(id);
    return m != nullptr && m->grounded;
}

Vec3 PhysicsWorld::mover_position(MoverId id) const
{
    const MoverRec* m = impl_->mover(id);
    if (m == nullptr)
        return {};
    const ColliderRec* c = impl_->collider(m->collider);
    return to_vec3(c->object->getWorldTransform().getOrigin()) - m->center;
}

bool PhysicsWorld::set_mover_position(MoverId id, Vec3 position)
{
    MoverRec* m = impl_->mover(id);
    if (m == nullptr)
        return false;
    if (!is_finite(position))
    {
        impl_->log.warning("physics", "mover position refused: not finite");
        return false;
    }
    ColliderRec* c = impl_->collider(m->collider);
    c->object->setWorldTransform(btTransform(btQuaternion::getIdentity(), to_bt(position + m->center)));
    impl_->update_bounds(*c);
    m->grounded = false;
    m->vertical_speed = 0;
    m->velocity = {};
    return true;
}

Vec3 PhysicsWorld::mover_velocity(MoverId id) const
{
    const MoverRec* m = impl_->mover(id);
    return m ? m->velocity : Vec3{};
}

ColliderId PhysicsWorld::mover_collider(MoverId id) const
{
    const MoverRec* m = impl_->mover(id);
    return m ? m->collider : ColliderId{};
}

} // namespace platform
