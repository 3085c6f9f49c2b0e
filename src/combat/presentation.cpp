// locomotion and blood: animation and movement sound from the character's motion, and the fading blood decal.
#include "combat/presentation.h"

#include "core/content_check.h"

#include "platform/animation.h"
#include "platform/audio_components.h"
#include "platform/render_components.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

void locomotion::on_create()
{
    if (!(aud = object().get_component<AudioSource>()))
        report_missing(*this, "an audio_source on its own object");
    if (!(anim = object().get_component<Animator>()))
        report_missing(*this, "an animator on its own object");
    // Seeds the speed measurement, so the first frame counts only movement since creation and not
    // the distance from the field's initial value.
    prev_pos = object().position();
}

void locomotion::on_frame()
{
    // ToRagDoll clears this flag before it removes the animator, so a dead body feeds it nothing
    // more.
    if (!can)
        return;
    float dt = world().time().delta();
    // A paused frame has no speed to measure.
    if (dt <= 0)
        return;
    Vec3 p = object().position();
    transform_speed = (p - prev_pos) / dt;
    // A paused frame returns before this, so any movement made during it is counted in the next
    // running frame's speed.
    prev_pos = p;
    // The conjugate of a unit rotation is its inverse, so this turns world velocity into the
    // character's axes: walking the way it faces gives the same vector whatever its heading.
    animation_vector = rotate(conjugate(object().rotation()), transform_speed);
    if (Animator* a = anim.get())
    {
        a->set_float("x", animation_vector.x, x_place_);
        a->set_float("z", animation_vector.z, z_place_);
    }
    if (AudioSource* s = aud.get())
    {
        // Testing is_playing as well makes the sound start and stop only on a change, instead of
        // on each frame.
        bool moving = length(transform_speed) > 0.3f;
        if (moving && !s->is_playing())
            s->play();
        else if (!moving && s->is_playing())
            s->stop();
    }
}

void locomotion::on_destroy()
{
    // Death removes this component while the body stays, and on_frame can no longer stop the
    // sound.
    if (AudioSource* s = aud.get())
        s->stop();
}

void locomotion::SetWeapon(int i)
{
    if (Animator* a = anim.get(); a && can)
        a->set_float("wtype", float(i));
}

void locomotion::Shoot()
{
    if (Animator* a = anim.get(); a && can)
        a->set_trigger("shoot");
}

void blood::on_create()
{
    if (!(rend = object().get_component<DecalComponent>()))
        report_missing(*this, "a decal on its own object");
    if (steps < 1)
        steps = 1;
    // Saved after the lower limit is applied, because on_frame counts steps down to 0 and a reused
    // decal needs the full number again.
    designer_steps_ = steps;
    begin();
}

void blood::on_reuse()
{
    steps = designer_steps_;
    begin();
}

void blood::begin()
{
    World& w = world();
    timer = 0;
    // The lift is relative to where the decal was just placed, so a second call without a new
    // position would raise it by another 0.01.
    object().set_position(object().position() + Vec3::up() * 0.01f);
    if (!materials.empty())
    {
        mat = materials[std::size_t(w.random().range(0, int(materials.size())))];
        col = mat->color;
    }
    else if (DecalComponent* d = rend.get())
        col = d->color;
    // The colour is the decal's own, so fading it leaves every other decal of the same look as it is.
    if (DecalComponent* d = rend.get())
        d->color = col;
    object().set_rotation(Quat::euler(0, float(w.random().range(0, 360)), 0));
    // With the defaults, 5 seconds over 25 steps gives a step each 0.2 seconds that takes 0.04 off
    // the alpha.
    one_step = des_time / float(steps);
    alfa_step = 1.0f / float(steps);
}

void blood::on_frame()
{
    timer += world().time().delta();
    if (timer < one_step)
        return;
    // Time beyond one_step is dropped, so a frame takes one step at most and slow frames lengthen
    // the fade.
    timer = 0;
    --steps;
    col.a -= alfa_step;
    if (DecalComponent* d = rend.get())
        d->color = col;
    if (steps <= 0)
        world().destroy(object());
}

} // namespace game
