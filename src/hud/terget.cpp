// terget: the practice target's hit reaction and its one-second lock-out.
#include "hud/terget.h"

#include "platform/animation.h"
#include "platform/audio_components.h"
#include "platform/world.h"

#include <any>

namespace game
{

using namespace platform;

void terget::on_create()
{
    aud = object().get_component<AudioSource>();
    if (SceneObject* parent = object().parent())
        anim = parent->get_component<Animator>();
    if (!anim)
        world().log().warning("hud", "practice target " + object().path() + " has no animator on its parent");
    listen("AddLocalDamage", [this](const std::any& arg) {
        if (const Damage* d = damage_in(arg))
            AddLocalDamage(*d);
    });
}

void terget::on_enable()
{
    // A target switched off while down lost the task that would stand it up.
    if (Animator* a = anim.get())
        a->set_bool("down", false);
}

void terget::AddDamage(const Damage&)
{
    hit();
}

void terget::AddLocalDamage(const Damage&)
{
    hit();
}

void terget::hit()
{
    Animator* a = anim.get();
    if (!a || a->get_bool("down"))
        return;
    if (AudioSource* s = aud.get())
        s->play();
    a->set_bool("down", true);
    start_task(stand_up());
}

Task terget::stand_up()
{
    co_await wait_seconds(1.0f);
    if (Animator* a = anim.get())
        a->set_bool("down", false);
}

} // namespace game
