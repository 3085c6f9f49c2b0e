// The fixed step of physics inside a frame: poses in, the step, poses out, then trigger contacts to components.
#include "platform/internal/physics_bridge.h"

#include "platform/physics.h"

namespace platform
{

void PhysicsBridge::on_physics_step(float dt)
{
    // One look-up of each handle per step: nothing destroys a component before the trigger handlers run.
    std::size_t kept = 0;
    for (const Ref<Collider>& ref : colliders_)
    {
        if (Collider* c = ref.get())
        {
            colliders_[kept++] = ref;
            c->sync_pose();
        }
    }
    colliders_.resize(kept);
    kept = 0;
    stepping_.clear();
    for (const Ref<Rigidbody>& ref : bodies_)
    {
        Rigidbody* b = ref.get();
        if (b == nullptr)
            continue;
        // A switched-off bone waits off the list (each living character has several) until it is switched on
        // again or turns dynamic.
        if (!b->takes_part_in_step())
        {
            b->in_step_list_ = false;
            continue;
        }
        bodies_[kept++] = ref;
        stepping_.push_back(b);
    }
    bodies_.resize(kept);
    for (Rigidbody* b : stepping_)
        b->before_step();
    world_.physics().step(dt);
    for (Rigidbody* b : stepping_)
        b->after_step();
    for (const TriggerContact& t : world_.physics().trigger_contacts())
    {
        Ref<Collider> trigger = collider_from_user(world_, t.trigger_user);
        Ref<Collider> other = collider_from_user(world_, t.other_user);
        if (!trigger || !other)
            continue;
        // Both sides hear of it; handlers see the other collider.
        for (std::size_t i = 0; trigger && other && i < trigger->object().components().size(); ++i)
            trigger->object().components()[i]->on_trigger_enter(*other);
        for (std::size_t i = 0; trigger && other && i < other->object().components().size(); ++i)
            other->object().components()[i]->on_trigger_enter(*trigger);
    }
}

} // namespace platform
