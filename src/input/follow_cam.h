// follow_cam: the level camera that glides after the local character at a fixed offset and never turns.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

namespace game
{

/// Each frame the camera covers the fraction `follow_speed` x frame time of the way to the target's position
/// plus `offset`; without a live target it stands still. Its rotation is the designer's.
class follow_cam : public platform::Component
{
public:
    /// The followed object: the local character, set at every local spawn.
    platform::Ref<platform::SceneObject> target;
    /// Where the camera rests relative to the target, world units.
    platform::Vec3 offset{0, 11, -8};
    /// Catch-up rate per second.
    float follow_speed = 1.0f;

    void on_frame() override;
    void dump_state(platform::DumpWriter& out) const override;
};

} // namespace game
