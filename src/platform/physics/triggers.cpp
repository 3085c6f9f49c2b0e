// Trigger contacts: after each step, who is inside each enabled trigger, and which of them just came in.
#include "sphere_overlap.h"
#include "world_impl.h"

#include <algorithm>

namespace platform
{

using namespace physics;

namespace
{

/// Broadphase neighbours of one trigger that it may report.
struct TriggerCandidates : btBroadphaseAabbCallback
{
    TriggerCandidates(const PhysicsWorld::Impl& w, const ColliderRec& t, btVector3 lo, btVector3 hi,
                      std::vector<ColliderRec*>& out)
        : world(w), trigger(t), lo(lo), hi(hi), found(out)
    {
    }

    bool process(const btBroadphaseProxy* proxy) override
    {
        ColliderRec* c = PhysicsWorld::Impl::record_of(static_cast<btCollisionObject*>(proxy->m_clientObject));
        if (c == nullptr || c == &trigger || c->trigger || !trigger.detects.contains(c->layer))
            return true;
        // As with most engines, two colliders that never move cannot enter each other: a pickup lying on the
        // floor does not report the floor.
        if (!PhysicsWorld::Impl::is_moving(trigger) && !PhysicsWorld::Impl::is_moving(*c))
            return true;
        if (!world.meet(trigger, *c))
            return true;
        // Broadphase leaves keep room around what the game places; the shapes' own bounds are tighter, and
        // cheaper to compare than Bullet's contact test.
        btVector3 their_lo, their_hi;
        c->object->getCollisionShape()->getAabb(c->object->getWorldTransform(), their_lo, their_hi);
        if (TestAabbAgainstAabb2(lo, hi, their_lo, their_hi))
            found.push_back(c);
        return true;
    }

    const PhysicsWorld::Impl& world;
    const ColliderRec& trigger;
    btVector3 lo, hi;
    std::vector<ColliderRec*>& found;
};

/// Whether two shapes touch, from Bullet's narrow phase; points closer than the contact margin do not count.
struct Touch : btCollisionWorld::ContactResultCallback
{
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        if (point.getDistance() <= 0)
            touching = true;
        return 0;
    }

    bool touching = false;
};

} // namespace

void PhysicsWorld::Impl::gather_trigger_contacts()
{
    for (const Ordered& t : triggers)
    {
        ColliderRec* trigger = collider(t.id);
        if (trigger == nullptr)
            continue;
        if (!trigger->in_world)
        {
            trigger->inside.clear();
            continue;
        }
        btVector3 lo, hi;
        trigger->object->getCollisionShape()->getAabb(trigger->object->getWorldTransform(), lo, hi);
        candidates.clear();
        TriggerCandidates cb(*this, *trigger, lo, hi, candidates);
        broadphase.aabbTest(lo, hi, cb);

        scratch.clear();
        // Every trigger the game makes is a ball (pickups, rockets); a ball's touch has a closed form, much
        // cheaper than the narrow phase's, and it meets the other shape at the same surface.
        const bool ball = trigger->kind == ShapeKind::sphere;
        const btVector3 centre = trigger->shape_transform().getOrigin();
        for (ColliderRec* other : candidates)
        {
            bool touching = false;
            if (ball)
                touching = sphere_touches(*other, centre, trigger->radius);
            else
            {
                Touch touch;
                world.contactPairTest(trigger->object, other->object, touch);
                touching = touch.touching;
            }
            if (touching)
                scratch.push_back({other->serial, other->id});
        }
        std::sort(scratch.begin(), scratch.end(), by_serial);

        // Both lists are in serial order: one merge walk finds the newcomers.
        auto was = trigger->inside.begin();
        for (const Ordered& now : scratch)
        {
            while (was != trigger->inside.end() && was->serial < now.serial)
                ++was;
            if (was != trigger->inside.end() && was->serial == now.serial)
                continue;
            contacts.push_back({trigger->id, now.id, trigger->user, collider(now.id)->user});
        }
        // A copy, not a swap: each list then keeps the room it has grown to, and a steady step allocates nothing.
        trigger->inside.assign(scratch.begin(), scratch.end());
    }
}

} // namespace platform
