// weapon: look-ups, the fire timer, the shot on every member and the hit-scan rays on the shooter's member; the
// laser sight.
#include "combat/weapon.h"

#include "combat/player_controller.h"
#include "core/content_check.h"
#include "core/main_menu.h"
#include "combat/shot_tracers.h"
#include "hud/terget.h"
#include "net/net_view.h"

#include "platform/audio_components.h"
#include "platform/dump.h"
#include "platform/object_pool.h"
#include "platform/physics_components.h"
#include "platform/render_components.h"
#include "platform/world.h"

#include <algorithm>
#include <utility>

namespace game
{

using namespace platform;

namespace
{
// Levels come from the save file and from peers' records; one outside the table reads its nearest end.
template <typename T> T step_at(const std::vector<T>& table, int level)
{
    return table[std::size_t(std::clamp(level, 0, int(table.size()) - 1))];
}
} // namespace

void weapon::on_create()
{
    pc = object().get_component_in_parent<player_controller>();
    if (!(aud = object().get_component<AudioSource>()))
        report_missing(*this, "an audio_source on its own object");
    SceneObject* sp = object().find_child("sp");
    if (!sp)
        report_missing(*this, "a child object \"sp\" (the muzzle)");
    shoot_point = sp;
    SceneObject* flash = sp ? sp->find_child("flash") : nullptr;
    if (sp && !flash)
        report_missing(*this, "a child object \"sp/flash\"");
    if (flash && !(flash_effect = flash->get_component<ParticleEmitter>()))
        report_missing(*this, "particles on its object \"sp/flash\"");
    SceneObject* scope = object().find_child("laser");
    if (!scope)
        report_missing(*this, "a child object \"laser\" (the laser sight)");
    laser_scope = scope;
    damage_obj = std::make_shared<game::Damage>();
    // A fight's impacts and rockets come from the World's pool; the copies it keeps are made with the first
    // character, not by the fight's first bursts. Later characters find them waiting and make none.
    ObjectPool& pool = world().pool();
    for (const TemplateRef* effect : {&bulet_impact, &blood_impact})
        if (*effect)
            (void)pool.prepare(*effect, pool.capacity(), object().position());
    constexpr std::size_t rockets_in_flight = 8;
    if (bullet_prefab)
        (void)pool.prepare(bullet_prefab, rockets_in_flight, object().position());
    // The scene has one; every weapon of every character made looks for it.
    tracers = world().find_component_of_type<shot_tracers>(
        [](const shot_tracers& t) { return t.object().active_in_hierarchy(); });
}

void weapon::on_enable()
{
    // Weapons start inactive, so this runs when the weapon is first selected: by then the character has its
    // network identity, which becomes the owner of every hit.
    if (created_)
        return;
    created_ = true;
    damage_obj->count = damage;
    const player_controller* p = pc.get();
    const net_view* v = p ? p->nv.get() : nullptr;
    damage_obj->owner_id = v ? v->net_id : 0;
    fire_timer = fire_range - 0.02f;
    InitLaser(weapon_data && weapon_data->laser);
}

void weapon::on_disable()
{
    // A weapon put away keeps no trigger: picked up again later it would otherwise fire on its own.
    shooting = false;
    shots_in_flight_ = 0;
}

float weapon::current_spread() const
{
    if (accuracy_steps.empty())
        return fire_rnd_angle;
    return step_at(accuracy_steps, weapon_data ? weapon_data->accuracy : 0);
}

float weapon::current_interval() const
{
    if (speed_steps.empty())
        return 1.0f;
    return step_at(speed_steps, weapon_data ? weapon_data->speed : 0);
}

float weapon::fastest_interval() const
{
    if (speed_steps.empty())
        return current_interval();
    return std::max(0.0f, *std::min_element(speed_steps.begin(), speed_steps.end()));
}

bool weapon::copy_may_fire(double now)
{
    // The rate's float steps must not cost the last shot that the tolerance admits.
    constexpr double rounding = 1e-6;
    if (copy_due_ - now > shot_jitter + rounding)
        return false;
    copy_due_ = std::max(copy_due_, now) + fastest_interval();
    return true;
}

void weapon::on_frame()
{
    if (shooting)
    {
        fire_timer += world().time().delta();
        // Releasing and pressing again restarts the timer high, but never sooner than the interval after the
        // last shot: tapping fires no faster than holding, and no faster than the other members accept.
        constexpr double slack = 1e-4;
        const float interval = current_interval();
        const player_controller* p = pc.get();
        const bool held = p && p->weapon_change_on_its_way();
        if (!held && fire_timer >= interval && world().time().time() - last_sent_ + slack >= interval)
        {
            fire_timer = 0;
            ShootToNet();
        }
    }
    else
        fire_timer = fire_range - 0.02f;
}

void weapon::Shooting(bool s, bool is_my, bool b)
{
    shooting = s;
    is_mine = is_my;
    bot = b;
}

bool weapon::runs_here() const
{
    const player_controller* p = pc.get();
    return p && (p->is_mine || p->is_bot);
}

void weapon::ShootToNet()
{
    player_controller* p = pc.get();
    if (!p || !runs_here())
        return;
    // Every other member fires its copy whatever its own count says, so a shot this member cannot pay for is not
    // announced at all.
    if (bullets - shots_in_flight_ < 1)
        return;
    ++shots_in_flight_;
    last_sent_ = world().time().time();
    p->SetAuthoritarianShoot();
}

void weapon::Shoot()
{
    player_controller* p = pc.get();
    if (!p)
        return;
    if (shots_in_flight_ > 0)
        --shots_in_flight_;
    bool remote = !p->is_mine && !p->is_bot;
    if (bullets >= 1 || remote)
    {
        // A copy's count drifts from its owner's (pickups are the owner's own), but never below empty.
        bullets = std::max(0, bullets - 1);
        p->ShootAnim();
        if (ParticleEmitter* f = flash_effect.get())
        {
            // The emitter bursts as its object comes on.
            f->object().set_active(false);
            f->object().set_active(true);
        }
        if (AudioSource* a = aud.get())
        {
            a->set_pitch(world().random().range(0.85f, 1.2f));
            a->play_one_shot(shoot_sound);
        }
        if (p->is_mine)
            if (main_menu* m = p->main.get())
                m->RenewBullets(weapon_index, bullets);
        if (!use_ray)
        {
            fire_rnd_angle = current_spread();
            SceneObject* sp = shoot_point.get();
            if (bullet_prefab && sp)
            {
                auto made = world().pool().instantiate(bullet_prefab, sp->position(), sp->rotation());
                if (made.ok())
                    world().send_message(*made.value(), "Init", &std::as_const(damage_obj));
                else
                    world().log().error("combat", "no projectile: " + made.error().text());
            }
        }
        else if (is_mine || bot)
            cast_rays();
        else
            show_remote_ray();
    }
    if (p->is_mine && bullets <= 0)
        p->GetPrioritetWeapon();
}

void weapon::cast_rays()
{
    SceneObject* sp = shoot_point.get();
    if (!sp)
        return;
    World& w = world();
    PhysicsWorld& physics = w.physics();
    const Vec3 origin = sp->position();
    const Vec3 forward = sp->forward();
    for (int i = 0; i < rays_count; ++i)
    {
        float a = current_spread();
        fire_rnd_angle = a;
        float x = w.random().range(-a, a);
        float z = w.random().range(-a, a);
        shoot_vector = rotate(Quat::euler(x, 0, z), forward);
        // A muzzle pushed into a wall or a body fires nothing.
        if (!physics.overlap_sphere(origin, 0.02f).empty())
            continue;
        auto hit = physics.raycast(origin, shoot_vector, shoot_dist);
        if (shot_tracers* t = tracers.get())
            t->Fire(origin, hit ? hit->point : origin + shoot_vector * shoot_dist);
        if (!hit)
            continue;
        Collider* c = collider_from_user(w, hit->user);
        // Only the collider on the character's own object counts as hitting it; a bone is just a surface.
        player_controller* target = c ? c->object().get_component<player_controller>() : nullptr;
        if (target)
        {
            damage_obj->fdx = forward.x;
            damage_obj->fdy = forward.y;
            damage_obj->fdz = forward.z;
            if (target->is_mine)
                target->AddLocalDamage(*damage_obj);
            else
                target->AddDamage(*damage_obj);
            if (i == 0)
                make_effect(blood_impact, hit->point, hit->normal);
            return;
        }
        if (i == 0)
            make_effect(bulet_impact, hit->point, hit->normal);
        if (c)
            if (terget* t = c->object().get_component<terget>())
                t->AddDamage(*damage_obj);
    }
}

void weapon::show_remote_ray()
{
    // Only the shooter's member casts the rays; a copy shows one streak along the muzzle, for the eye alone: it
    // draws no spread, so it takes nothing from the random numbers the rules use.
    shot_tracers* t = tracers.get();
    SceneObject* sp = shoot_point.get();
    if (!t || !sp)
        return;
    const Vec3 origin = sp->position();
    const Vec3 forward = sp->forward();
    auto hit = world().physics().raycast(origin, forward, shoot_dist);
    t->Fire(origin, hit ? hit->point : origin + forward * shoot_dist);
}

void weapon::make_effect(const TemplateRef& t, Vec3 at, Vec3 normal)
{
    if (!t)
        return;
    auto made = world().pool().instantiate(t, at, Quat::look_rotation(normal));
    if (!made.ok())
        world().log().error("combat", "no impact effect: " + made.error().text());
}

void weapon::InitLaser(bool e)
{
    if (SceneObject* s = laser_scope.get())
        s->set_active(e);
}

void weapon::dump_state(DumpWriter& out) const
{
    out.field("weapon_index", weapon_index);
    out.field("awalable", awalable);
    out.field("bullets", bullets);
    out.field("shooting", shooting);
}

void laser::on_create()
{
    line_ = object().get_component<LineRenderer>();
    if (!line_)
        report_missing(*this, "a line_renderer on its own object");
}

void laser::on_frame()
{
    constexpr float reach = 15;
    Vec3 from = object().position();
    Vec3 forward = object().forward();
    auto hit = world().physics().raycast(from, forward, reach);
    hit_dist = hit ? hit->distance : reach;
    if (LineRenderer* l = line_.get())
    {
        l->use_points = true;
        l->from = from;
        l->to = from + forward * hit_dist;
    }
}

} // namespace game
