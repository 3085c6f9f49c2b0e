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
    /// Share of the view's width and height kept clear at each edge: when the glide would leave the target's body
    /// there (a far spawn, a narrow portrait screen), the camera closes in on its goal until it does not.
    float view_margin = 0.1f;

    void on_frame() override;
    void dump_state(platform::DumpWriter& out) const override;

private:
    /// The share of the way from `from` to `goal` to cover this frame: `f`, or more to keep the target in view.
    [[nodiscard]] float keep_in_view(platform::Vec3 from, platform::Vec3 goal, platform::Vec3 target_position,
                                     float f) const;
};

} // namespace game
