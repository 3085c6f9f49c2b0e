// The physics world itself: Bullet set-up and teardown, the step, layers, pair filtering and world membership.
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

constexpr std::uint32_t all_layer_bits = (1u << max_layers) - 1;

/// Hands Bullet's wireframe lines to our interface.
class DebugDrawBridge : public btIDebugDraw
{
public:
    explicit DebugDrawBridge(PhysicsDebugDraw& out) : out_(out) {}

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override
    {
        out_.line(to_vec3(from), to_vec3(to), Color{color.x(), color.y(), color.z(), 1});
    }
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mode_ = mode; }
    int getDebugMode() const override { return mode_; }

private:
    PhysicsDebugDraw& out_;
    int mode_ = DBG_DrawWireframe | DBG_DrawConstraints | DBG_DrawConstraintLimits;
};

} // namespace

bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* pa, btBroadphaseProxy* pb) const
{
    const ColliderRec* a = PhysicsWorld::Impl::record_of(static_cast<btCollisionObject*>(pa->m_clientObject));
    const ColliderRec* b = PhysicsWorld::Impl::record_of(static_cast<btCollisionObject*>(pb->m_clientObject));
    if (a == nullptr || b == nullptr || a->trigger || b->trigger)
        return false;
    if (a->owner == Owner::mover || b->owner == Owner::mover)
        return false;
    if (!impl->is_dynamic(*a) && !impl->is_dynamic(*b))
        return false;
    return impl->meet(*a, *b);
}

PhysicsWorld::Impl::Impl(Log& log_, const PhysicsWorldDef& def) : log(log_), gravity(to_bt(def.gravity))
{
    if (!is_finite(def.gravity))
    {
        log.warning("physics", "gravity is not finite; using -9.81 on y");
        gravity = btVector3(0, -9.81f, 0);
    }
    world.setGravity(gravity);
    // Bounds are recomputed for awake objects only; static colliders sleep and are moved by hand.
    world.setForceUpdateAllAabbs(false);
    pair_filter.impl = this;
    // Only the dynamics world's contacts: queries and trigger tests keep Bullet's own closest-point algorithms.
    for (int round : {CAPSULE_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE})
    {
        dispatcher.registerCollisionCreateFunc(round, BOX_SHAPE_PROXYTYPE, &round_box);
        dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, round, &box_round);
    }
    // Room for a full room's fight in Bullet's own lists, while nothing is in the world or filters its pairs.
    const Headroom room;
    world.make_room(room);
    grow_pair_cache(pair_cache, room.contacts);
    world.getPairCache()->setOverlapFilterCallback(&pair_filter);
    layer_names[0] = "Default";
    layer_rows.fill(all_layer_bits);
    // Room for a few dead bodies' bones, so the first ones to fall asleep do not grow it mid-fight.
    sleepers.reserve(64);
    // The per-step and per-query lists likewise, for a crowded corner of a fight.
    contacts.reserve(256);
    ray_scratch.reserve(256);
    overlap_hits.reserve(256);
    scratch.reserve(256);
    candidates.reserve(256);
}

PhysicsWorld::Impl::~Impl()
{
    // Bullet keeps raw pointers to everything added; take it all out before the records die.
    joints.for_each([&](JointRec& j) {
        if (j.in_world)
            world.removeConstraint(j.constraint.get());
        j.in_world = false;
    });
    colliders.for_each([&](ColliderRec& c) { leave_world(c); });
}

bool PhysicsWorld::Impl::is_dynamic(const ColliderRec& c) const
{
    return c.owner == Owner::body && !c.object->isStaticOrKinematicObject();
}

bool PhysicsWorld::Impl::is_kinematic(const ColliderRec& c) const
{
    return c.owner == Owner::body && c.object->isKinematicObject();
}

bool PhysicsWorld::Impl::meet(const ColliderRec& a, const ColliderRec& b) const
{
    if (a.group != 0 && a.group == b.group)
        return false;
    return (layer_rows[a.layer] >> b.layer) & 1u;
}

int PhysicsWorld::Impl::filter_group(const ColliderRec& c) const
{
    return (1 << c.layer) | (c.trigger ? trigger_filter_bit : 0);
}

int PhysicsWorld::Impl::filter_mask(const ColliderRec& c) const
{
    // Bullet's own filters (continuous collision of fast bodies) then keep to the layer table too.
    return static_cast<int>(layer_rows[c.layer]);
}

void PhysicsWorld::Impl::sync_membership(ColliderRec& c)
{
    if (c.parked && c.enabled)
    {
        // Back from parking: its leaf is still in the tree, so it needs only its filter, its record and bounds
        // where it now stands.
        c.parked = false;
        c.in_world = true;
        btBroadphaseProxy* proxy = c.object->getBroadphaseHandle();
        proxy->m_collisionFilterGroup = filter_group(c);
        proxy->m_collisionFilterMask = filter_mask(c);
        c.object->setUserPointer(&c);
        c.object->setCollisionFlags(c.object->getCollisionFlags() & ~btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);
        if (c.owner == Owner::body)
        {
            if (BodyRec* b = body(c.body))
            {
                // A kinematic body gets no velocity out of where it was placed while parked.
                b->rigid->setInterpolationWorldTransform(b->rigid->getWorldTransform());
                b->rigid->forceActivationState(DISABLE_DEACTIVATION);
                b->in_world = true;
                dynamic_stale = true;
                sync_joints(*b);
            }
        }
        update_bounds(c, true);
        return;
    }
    // Leaving and joining again is how Bullet refreshes a proxy's filter and drops its cached pairs.
    leave_world(c);
    dynamic_stale = true;
    if (!c.enabled)
        return;
    if (c.owner == Owner::body)
    {
        BodyRec* b = body(c.body);
        if (b == nullptr)
            return;
        world.addRigidBody(b->rigid.get(), filter_group(c), filter_mask(c));
        if (b->kinematic)
            b->rigid->forceActivationState(DISABLE_DEACTIVATION);
        else
        {
            b->rigid->activate(true);
            b->rest_time = 0;
        }
        b->in_world = true;
        c.in_world = true;
        sync_joints(*b);
        return;
    }
    world.addCollisionObject(c.object, filter_group(c), filter_mask(c));
    c.in_world = true;
    rest_in_fixed_tree(*c.object);
}

void PhysicsWorld::Impl::leave_world(ColliderRec& c)
{
    if (c.parked)
    {
        c.parked = false;
        c.object->setUserPointer(&c);
        c.object->setCollisionFlags(c.object->getCollisionFlags() & ~btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);
        BodyRec* b = c.owner == Owner::body ? body(c.body) : nullptr;
        if (b != nullptr)
            world.removeRigidBody(b->rigid.get());
        else
            world.removeCollisionObject(c.object);
        return;
    }
    if (!c.in_world)
        return;
    c.in_world = false;
    dynamic_stale = true;
    if (c.owner == Owner::body)
    {
        if (BodyRec* b = body(c.body))
        {
            b->in_world = false;
            sync_joints(*b);
            world.removeRigidBody(b->rigid.get());
            return;
        }
    }
    world.removeCollisionObject(c.object);
}

void PhysicsWorld::Impl::switch_off(ColliderRec& c)
{
    // A dynamic body leaves: parked, the solver would still move it. A kinematic one moves only when told.
    BodyRec* b = c.owner == Owner::body ? body(c.body) : nullptr;
    if (!c.in_world || (c.owner == Owner::body && (b == nullptr || !b->kinematic)))
    {
        leave_world(c);
        return;
    }
    c.in_world = false;
    c.parked = true;
    if (b != nullptr)
    {
        b->in_world = false;
        dynamic_stale = true;
        sync_joints(*b);
    }
    btBroadphaseProxy* proxy = c.object->getBroadphaseHandle();
    world.getPairCache()->removeOverlappingPairsContainingProxy(proxy, &dispatcher);
    proxy->m_collisionFilterGroup = 0;
    proxy->m_collisionFilterMask = 0;
    c.object->setUserPointer(nullptr);
    c.object->setCollisionFlags(c.object->getCollisionFlags() | btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);
}

const std::vector<btRigidBody*>& PhysicsWorld::Impl::dynamic_bodies()
{
    if (dynamic_stale)
    {
        dynamic.clear();
        bodies.for_each([&](BodyRec& b) {
            if (b.in_world && !b.kinematic)
                dynamic.push_back(b.rigid.get());
        });
        dynamic_stale = false;
    }
    return dynamic;
}

void PhysicsWorld::Impl::update_bounds(ColliderRec& c, bool refresh)
{
    if (!c.in_world)
        return;
    if (is_dynamic(c))
    {
        world.updateSingleAabb(c.object);
        return;
    }
    auto* proxy = static_cast<btDbvtProxy*>(c.object->getBroadphaseHandle());
    btVector3 lo, hi;
    c.object->getCollisionShape()->getAabb(c.object->getWorldTransform(), lo, hi);
    const btVector3 contact(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    lo -= contact;
    hi += contact;
    // A proxy in the fixed tree is moved within it: taking it to the tree of moving proxies and back when it rests
    // again would build new tree nodes both times.
    const bool fixed = proxy->stage == btDbvtBroadphase::STAGECOUNT;
    // Still inside its broadphase leaf: nothing in the tree changes and no new neighbour can be near. Rays,
    // sweeps and overlaps test the shape where it now stands, and a leaf that holds the shape leads them to it.
    if (!refresh && proxy->leaf->volume.Contain(btDbvtVolume::FromMM(lo, hi)))
    {
        // The same bounds again only mark it as moving, so the broadphase keeps it with its moving proxies
        // rather than taking it out to its fixed tree and back a few frames later.
        if (!fixed)
            broadphase.setAabb(proxy, proxy->m_aabbMin, proxy->m_aabbMax, &dispatcher);
        if (!c.trigger && c.owner != Owner::mover)
            wake_sleepers_reached(c, lo, hi);
        return;
    }
    // Out of it: a leaf with room to spare around a walking character is moved every few frames, not each one.
    const btVector3 spare(placed_margin, placed_margin, placed_margin);
    if (fixed)
    {
        btDbvtVolume volume = btDbvtVolume::FromMM(lo - spare, hi + spare);
        broadphase.m_sets[1].update(proxy->leaf, volume);
        proxy->m_aabbMin = lo - spare;
        proxy->m_aabbMax = hi + spare;
        broadphase.m_needcleanup = true;
    }
    else
    {
        broadphase.m_deferedcollide = true;
        broadphase.setAabb(proxy, lo - spare, hi + spare, &dispatcher);
        broadphase.m_deferedcollide = false;
    }
    // Triggers and movers pass the pair filter with nothing.
    if (c.trigger || c.owner == Owner::mover)
        return;
    btOverlappingPairCache& pairs = *world.getPairCache();
    for (btRigidBody* rigid : dynamic_bodies())
    {
        auto* other = static_cast<btDbvtProxy*>(rigid->getBroadphaseHandle());
        if (other == nullptr || other == proxy || !Intersect(proxy->leaf->volume, other->leaf->volume))
            continue;
        btBroadphaseProxy* a = proxy;
        btBroadphaseProxy* b = other;
        if (a->m_uniqueId > b->m_uniqueId)
            std::swap(a, b);
        pairs.addOverlappingPair(a, b);
        ++broadphase.m_newpairs;
    }
    wake_sleepers_reached(c, lo, hi);
}

void PhysicsWorld::Impl::wake_sleepers_reached(const ColliderRec& c, const btVector3& lo, const btVector3& hi)
{
    // Bullet wakes a body for a moving body only; a placed collider coming into one is as good as that. Its
    // roomy broadphase leaf is not: a character walking past a corpse would wake it every few steps. Its own
    // bounds reaching the body's are, on every placement, also one that stays inside its leaf.
    btBroadphaseProxy* proxy = c.object->getBroadphaseHandle();
    for (BodyId id : sleepers)
    {
        BodyRec* b = body(id);
        if (b == nullptr || !b->in_world || b->rigid->isActive())
            continue;
        btBroadphaseProxy* other = b->rigid->getBroadphaseHandle();
        if (other != nullptr && TestAabbAgainstAabb2(lo, hi, other->m_aabbMin, other->m_aabbMax) &&
            pair_filter.needBroadphaseCollision(proxy, other))
        {
            b->rigid->activate();
            b->rest_time = 0;
        }
    }
}

void PhysicsWorld::Impl::keep_bodies_moving()
{
    // The next step moves the proxies of this stage that nothing updated meanwhile into the fixed tree; a dynamic
    // body among them is asleep (Bullet updates awake ones). The same bounds again keep it where it is.
    const int next = (broadphase.m_stageCurrent + 1) % btDbvtBroadphase::STAGECOUNT;
    btDbvtProxy* proxy = broadphase.m_stageRoots[next];
    while (proxy != nullptr)
    {
        btDbvtProxy* after = proxy->links[1];
        const ColliderRec* c = record_of(static_cast<btCollisionObject*>(proxy->m_clientObject));
        if (c != nullptr && is_dynamic(*c))
            broadphase.setAabb(proxy, proxy->m_aabbMin, proxy->m_aabbMax, &dispatcher);
        proxy = after;
    }
}

void PhysicsWorld::Impl::rest_in_fixed_tree(btCollisionObject& object)
{
    // The broadphase would move it after two steps without a placement, building its tree nodes anew in the
    // middle of a fight; made now, they come with the collider. Its pairs were found when it was added.
    auto* proxy = static_cast<btDbvtProxy*>(object.getBroadphaseHandle());
    if (proxy == nullptr || proxy->stage == btDbvtBroadphase::STAGECOUNT)
        return;
    btDbvtProxy*& from = broadphase.m_stageRoots[proxy->stage];
    if (proxy->links[0] != nullptr)
        proxy->links[0]->links[1] = proxy->links[1];
    else
        from = proxy->links[1];
    if (proxy->links[1] != nullptr)
        proxy->links[1]->links[0] = proxy->links[0];
    btDbvtProxy*& to = broadphase.m_stageRoots[btDbvtBroadphase::STAGECOUNT];
    proxy->links[0] = nullptr;
    proxy->links[1] = to;
    if (to != nullptr)
        to->links[0] = proxy;
    to = proxy;
    broadphase.m_sets[0].remove(proxy->leaf);
    proxy->leaf = broadphase.m_sets[1].insert(btDbvtVolume::FromMM(proxy->m_aabbMin, proxy->m_aabbMax), proxy);
    proxy->stage = btDbvtBroadphase::STAGECOUNT;
    broadphase.m_needcleanup = true;
}

void PhysicsWorld::Impl::sync_joints(BodyRec& b)
{
    for (JointId id : b.joints)
    {
        JointRec* j = joints.get(id);
        if (j == nullptr)
            continue;
        const BodyRec* ba = body(j->a);
        const BodyRec* bb = body(j->b);
        bool want = ba != nullptr && bb != nullptr && ba->in_world && bb->in_world;
        if (want == j->in_world)
            continue;
        if (want)
            world.addConstraint(j->constraint.get(), true);
        else
            world.removeConstraint(j->constraint.get());
        j->in_world = want;
    }
}

void PhysicsWorld::Impl::forget_contacts(ColliderRec& c)
{
    if (c.trigger)
    {
        c.inside.clear();
        return;
    }
    for (const Ordered& t : triggers)
    {
        if (ColliderRec* tr = collider(t.id))
            std::erase_if(tr->inside, [&](const Ordered& o) { return o.id == c.id; });
    }
}

void PhysicsWorld::Impl::destroy_collider(std::unique_ptr<ColliderRec> c)
{
    leave_world(*c);
    forget_contacts(*c);
    if (c->trigger)
        std::erase_if(triggers, [&](const Ordered& o) { return o.id == c->id; });
    if (c->owner == Owner::body)
    {
        if (BodyRec* b = body(c->body))
        {
            btTransform body_pose = b->pose();
            b->local = btTransform::getIdentity();
            b->local_inverse = btTransform::getIdentity();
            b->place(body_pose);
            b->collider = {};
            b->rigid->setCollisionShape(&empty_shape);
            b->rigid->setUserPointer(nullptr);
            b->rigid->setCollisionFlags(b->rigid->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
            update_mass(*b, nullptr);
        }
    }
}

void PhysicsWorld::Impl::destroy_joint(JointId id)
{
    std::unique_ptr<JointRec> j = joints.take(id);
    if (!j)
        return;
    if (j->in_world)
        world.removeConstraint(j->constraint.get());
    for (BodyId bid : {j->a, j->b})
    {
        if (BodyRec* b = body(bid))
            std::erase(b->joints, id);
    }
}

PhysicsWorld::PhysicsWorld(Log& log, const PhysicsWorldDef& def) : impl_(std::make_unique<Impl>(log, def)) {}

PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

void PhysicsWorld::step(float dt)
{
    impl_->contacts.clear();
    if (!(dt > 0) || !std::isfinite(dt))
    {
        impl_->log.warning("physics", format("step of %g s ignored", static_cast<double>(dt)));
        return;
    }
    impl_->apply_kinematic_targets();
    impl_->keep_bodies_moving();
    impl_->world.stepSimulation(dt, 0, dt);
    impl_->update_sleep(dt);
    impl_->gather_trigger_contacts();
}

std::span<const TriggerContact> PhysicsWorld::trigger_contacts() const { return impl_->contacts; }

std::optional<Layer> PhysicsWorld::layer_index(std::string_view name) const
{
    if (name.empty())
        return std::nullopt;
    for (int i = 0; i < max_layers; ++i)
    {
        if (impl_->layer_names[i] == name)
            return static_cast<Layer>(i);
    }
    return std::nullopt;
}

std::optional<Layer> PhysicsWorld::add_layer(std::string_view name)
{
    if (name.empty())
    {
        impl_->log.warning("physics", "a layer needs a name");
        return std::nullopt;
    }
    if (auto existing = layer_index(name))
        return existing;
    for (int i = 0; i < max_layers; ++i)
    {
        if (impl_->layer_names[i].empty())
        {
            impl_->layer_names[i] = std::string(name);
            return static_cast<Layer>(i);
        }
    }
    impl_->log.warning("physics", format("no free layer slot for \"%.*s\"", int(name.size()), name.data()));
    return std::nullopt;
}

std::string_view PhysicsWorld::layer_name(Layer layer) const
{
    return layer < max_layers ? std::string_view(impl_->layer_names[layer]) : std::string_view();
}

LayerMask PhysicsWorld::mask_of(std::initializer_list<std::string_view> names) const
{
    LayerMask mask;
    for (std::string_view name : names)
    {
        if (auto layer = layer_index(name))
            mask = mask | LayerMask::of(*layer);
        else
            impl_->log.warning("physics", format("unknown layer \"%.*s\" left out of a mask", int(name.size()),
                                                 name.data()));
    }
    return mask;
}

LayerMask PhysicsWorld::mask_of(std::span<const std::string> names) const
{
    LayerMask mask;
    for (const std::string& name : names)
        mask = mask | mask_of({std::string_view(name)});
    return mask;
}

void PhysicsWorld::set_layers_collide(Layer a, Layer b, bool collide)
{
    if (a >= max_layers || b >= max_layers)
    {
        impl_->log.warning("physics", format("layer pair %d/%d is out of range", int(a), int(b)));
        return;
    }
    if (layers_collide(a, b) == collide)
        return;
    auto set = [&](Layer row, Layer col) {
        if (collide)
            impl_->layer_rows[row] |= 1u << col;
        else
            impl_->layer_rows[row] &= ~(1u << col);
    };
    set(a, b);
    set(b, a);
    impl_->colliders.for_each([&](ColliderRec& c) {
        if (c.in_world && (c.layer == a || c.layer == b))
            impl_->sync_membership(c);
    });
}

bool PhysicsWorld::layers_collide(Layer a, Layer b) const
{
    if (a >= max_layers || b >= max_layers)
        return false;
    return (impl_->layer_rows[a] >> b) & 1u;
}

void PhysicsWorld::debug_draw(PhysicsDebugDraw& draw)
{
    DebugDrawBridge bridge(draw);
    impl_->world.setDebugDrawer(&bridge);
    impl_->world.debugDrawWorld();
    impl_->world.setDebugDrawer(nullptr);
}

std::size_t PhysicsWorld::collider_count() const { return impl_->colliders.size(); }
std::size_t PhysicsWorld::body_count() const { return impl_->bodies.size(); }
std::size_t PhysicsWorld::joint_count() const { return impl_->joints.size(); }
std::size_t PhysicsWorld::mover_count() const { return impl_->movers.size(); }

} // namespace platform
