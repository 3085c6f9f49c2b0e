// locomotion and blood: the character's animation and movement sound from how it moves, and the fading blood decal
// every hit leaves.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <memory>
#include <vector>

namespace platform
{
class Animator;
class AudioSource;
class DecalComponent;
} // namespace platform

namespace game
{

/// Feeds the character's speed in its own frame to the animator ("x", "z"), plays the movement sound while it
/// moves faster than 0.3 units per second, and passes weapon changes ("wtype") and shots ("shoot") on.
class locomotion : public platform::Component
{
public:
    platform::Ref<platform::Animator> anim;
    /// World velocity of the last frame, units per second.
    platform::Vec3 transform_speed;
    platform::Vec3 prev_pos;
    /// transform_speed in the character's own axes.
    platform::Vec3 animation_vector;
    /// Cleared on death, just before the component goes.
    bool can = true;
    platform::Ref<platform::AudioSource> aud;

    void on_create() override;
    void on_frame() override;
    void on_destroy() override;

    void SetWeapon(int i);
    void Shoot();

private:
    // Where the animator keeps "x" and "z", which are set every frame.
    int x_place_ = -1;
    int z_place_ = -1;
};

/// One look of a blood decal.
struct blood_material
{
    platform::Color color{0.45f, 0.02f, 0.02f, 1};
};

/// Gives its decal a random look and turn, then fades it out in `steps` steps over des_time seconds and removes
/// it. The fade is the decal's own: other decals of the same look are untouched.
class blood : public platform::Component
{
public:
    /// Looks to choose from; with none the decal keeps its own colour.
    std::vector<std::shared_ptr<blood_material>> materials;
    float des_time = 5.0f;
    /// Fade steps still to go; at least 1.
    int steps = 25;
    float one_step = 0;
    float timer = 0;
    float alfa_step = 1.0f;
    platform::Color col;
    platform::Ref<platform::DecalComponent> rend;
    std::shared_ptr<blood_material> mat;

    void on_create() override;
    void on_reuse() override;
    void on_frame() override;

private:
    /// The look, turn and fade of a new decal.
    void begin();
    /// The designer's steps, which the fade counts down.
    int designer_steps_ = 1;
};

} // namespace game
