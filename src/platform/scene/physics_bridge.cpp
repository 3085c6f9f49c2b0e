// The fixed step of physics inside a frame: poses in, the step, poses out, then trigger contacts to components.
#include "platform/physics.h"
#include "platform/physics_components.h"
#include "platform/world.h"

namespace platform
{

void World::track(Collider& c)
{
    colliders_.emplace_back(c);
}

void World::track(Rigidbody& b)
{
    bodies_.emplace_back(b);
}

void World::physics_step(float dt)
{
    std::erase_if(colliders_, [](const Ref<Collider>& c) { return !c; });
    std::erase_if(bodies_, [](const Ref<Rigidbody>& b) { return !b; });
    for (const auto& c : colliders_)
        c->sync_pose();
    for (const auto& b : bodies_)
        b->before_step();
    physics_->step(dt);
    for (const auto& b : bodies_)
        b->after_step();
    for (const TriggerContact& t : physics_->trigger_contacts())
    {
        Ref<Collider> trigger = collider_from_user(*this, t.trigger_user);
        Ref<Collider> other = collider_from_user(*this, t.other_user);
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
