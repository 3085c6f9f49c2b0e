// The fixed step of physics inside a frame; trigger contacts reach the components once colliders are components.
#include "platform/physics.h"
#include "platform/world.h"

namespace platform
{

void World::physics_step(float dt)
{
    physics_->step(dt);
}

} // namespace platform
