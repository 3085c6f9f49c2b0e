// The fixed step of physics inside a frame, and the level's navigation mesh when a scene is built: the two systems
// between the physics and navigation pieces and the scene's collider components.
#pragma once

#include "platform/physics_components.h"
#include "platform/world.h"

#include <vector>

namespace platform
{

/// Poses in, the step, poses out, then trigger contacts to the components on both sides.
class PhysicsBridge final : public WorldSystem
{
public:
    explicit PhysicsBridge(World& world) : world_(world) {}
    void track(Collider& c) { colliders_.emplace_back(c); }
    void track(Rigidbody& b)
    {
        b.in_step_list_ = true;
        bodies_.emplace_back(b);
    }
    void on_physics_step(float dt) override;

private:
    World& world_;
    std::vector<Ref<Collider>> colliders_;
    std::vector<Ref<Rigidbody>> bodies_;
    /// This step's bodies with work before or after it, kept to reuse its memory.
    std::vector<Rigidbody*> stepping_;
};

/// Builds the navigation mesh from the scene's static solid colliders.
class NavigationBuilder final : public WorldSystem
{
public:
    explicit NavigationBuilder(World& world) : world_(world) {}
    void on_scene_built() override;

private:
    World& world_;
};

} // namespace platform
