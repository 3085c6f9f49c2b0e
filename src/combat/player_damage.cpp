// The character's damage and healing, reported and applied, and its death into a ragdoll.
#include "combat/player_controller.h"

#include "combat/presentation.h"
#include "combat/weapon.h"
#include "core/main_menu.h"
#include "hud/hit_feedback.h"
#include "input/joy.h"
#include "net/net_view.h"

#include "platform/animation.h"
#include "platform/audio_components.h"
#include "platform/object_pool.h"
#include "platform/physics_components.h"
#include "platform/world.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace game
{

using namespace platform;

void player_controller::AddDamage(const game::Damage& d)
{
    if (is_mine)
        return;
    if (net_view* v = nv.get())
        v->AddDamegeToNet(d);
}

void player_controller::AddLocalDamage(const game::Damage& d)
{
    if (!is_mine && !is_bot)
        return;
    if (net_view* v = nv.get())
        v->AddDamegeToNet(d);
}

namespace
{
/// a - b for any ints, held to the range of int.
int saturated_minus(int a, std::int64_t b)
{
    std::int64_t r = std::int64_t(a) - b;
    return int(std::clamp<std::int64_t>(r, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

int player_controller::strongest_hit() const
{
    int most = 1;
    for (const auto& r : all_weapons)
        if (const weapon* w = r.get())
            most = std::max(most, w->damage);
    return most;
}

void player_controller::Damage(const game::Damage& d)
{
    // A body on the floor is past hurting: later hits neither count nor leave blood.
    if (is_dead)
        return;
    // Every member's counts come from the room; no weapon of ours deals more than the strongest one.
    const int count = std::clamp(d.count, 0, strongest_hit());
    int through = count;
    if (armor >= 1)
    {
        armor = saturated_minus(armor, count);
        through = armor < 0 ? -armor : 0;
    }
    health = saturated_minus(health, through);
    my_killer_id = d.owner_id;
    show_hit(d, count);
    temp_force_dir = Vec3{d.fdx, d.fdy, d.fdz} * float(count);
    if (blood_floor)
    {
        auto made = world().pool().instantiate(blood_floor, object().position(), Quat::identity());
        if (!made.ok())
            world().log().error("combat", "no blood decal: " + made.error().text());
    }
    // Decided as the hit lands, so a heal arriving in the same delivery cannot undo a death on one member only.
    if (health <= 0)
        Dead();
}

void player_controller::show_hit(const game::Damage& d, int count)
{
    hit_feedback* f = feedback.get();
    if (!f || count <= 0)
        return;
    if (is_mine)
        f->ShowHurt(count);
    // The local player is the member's own number; its own blasts on itself are a hurt, not a hit.
    else if (world().net().in_room() && d.owner_id == world().net().local_member())
        f->ShowHitMarker(object().position());
}

void player_controller::AddHealth(int h)
{
    if (is_dead)
        return;
    const int gain = std::clamp(h, 0, medkit_health);
    if (health < max_health)
        health = int(std::min<std::int64_t>(max_health, std::int64_t(health) + gain));
    if (AudioSource* a = aud.get())
        a->play_one_shot(medkit_pickup_sound);
}

void player_controller::Dead()
{
    is_dead = true;
    Shoot(false);
    if (AudioSource* a = scream_aud.get(); a && !death_sounds.empty())
        a->play_one_shot(death_sounds[std::size_t(world().random().range(0, int(death_sounds.size())))]);
    ToRagDoll(temp_force_dir);
    if (is_mine)
    {
        if (joy* j = move_joy.get())
            j->EndTouchTexture();
        if (joy* j = shoot_joy.get())
            j->EndTouchTexture();
    }
    else if (!is_bot)
        return;
    main_menu* m = main.get();
    if (!m)
    {
        world().log().warning("combat", object().path() + " died with no game controller to tell");
        return;
    }
    const net_view* v = nv.get();
    m->IAmDead(my_killer_id, is_bot, v ? v->net_id : 0, object().position());
}

void player_controller::ToRagDoll(Vec3 force)
{
    World& w = world();
    // Each part is switched off now and removed at the end of the frame, so nothing of the living character acts
    // on the body in between.
    if (locomotion* l = loco.get())
    {
        l->can = false;
        l->set_enabled(false);
        w.destroy(*l);
    }
    std::vector<Collider*> own;
    object().get_components(own);
    for (Collider* c : own)
    {
        c->set_enabled(false);
        w.destroy(*c);
    }
    if (Animator* a = object().get_component<Animator>())
    {
        a->set_enabled(false);
        w.destroy(*a);
    }
    BonesInPhysics(true);
    std::vector<Rigidbody*> bodies;
    for (const auto& r : ragdoll_bodies)
        if (Rigidbody* b = r.get())
        {
            b->set_kinematic(false);
            bodies.push_back(b);
        }
    if (!bodies.empty())
        bodies[std::size_t(w.random().range(0, int(bodies.size())))]->add_impulse(force * 5.0f);
}

} // namespace game
