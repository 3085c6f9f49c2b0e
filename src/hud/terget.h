// terget: the practice target, which lies down when it is hit and stands up again a second later.
#pragma once

#include "core/records.h"

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/task.h"

namespace platform
{
class Animator;
class AudioSource;
} // namespace platform

namespace game
{

/// A target that reacts to rays (AddDamage) and explosions (the message "AddLocalDamage") alike, at most once a
/// second: it plays its sound and sets "down" on its parent's animator for 1 s. The damage itself is not read.
class terget : public platform::Component
{
public:
    /// The animator of the target's parent object; none leaves the target unmoved by hits.
    platform::Ref<platform::Animator> anim;
    /// The target's own sound source.
    platform::Ref<platform::AudioSource> aud;

    void on_create() override;
    void on_enable() override;

    void AddDamage(const Damage& d);
    void AddLocalDamage(const Damage& d);

private:
    void hit();
    platform::Task stand_up();
};

} // namespace game
