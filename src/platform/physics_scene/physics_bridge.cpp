// The fixed step of physics inside a frame: poses in, the step, poses out, then trigger contacts to components.
#include "platform/internal/physics_bridge.h"

#include "platform/physics.h"

namespace platform
{

void PhysicsBridge::on_physics_step(float dt)
{
    std::erase_if(colliders_, [](const Ref<Collider>& c) { return !c; });
    std::erase_if(bodies_, [](const Ref<Rigidbody>& b) { return !b; });
    for (const auto& c : colliders_)
        c->sync_pose();
    for (const auto& b : bodies_)
        b->before_step();
    world_.physics().step(dt);
    for (const auto& b : bodies_)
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
