// rocket and explosion: straight flight, arming after the delay, one explosion at the first contact, and the blast
// with its line-of-sight test.
#include "combat/rocket.h"

#include "core/content_check.h"

#include "platform/object_pool.h"
#include "platform/physics_components.h"
#include "platform/world.h"

#include <algorithm>
#include <any>
#include <utility>

namespace game
{

using namespace platform;

namespace
{
// The record comes by pointer (which the message holds without an allocation) or, from older senders, by value.
std::shared_ptr<game::Damage> damage_of(const std::any& arg)
{
    if (auto* p = std::any_cast<const std::shared_ptr<game::Damage>*>(&arg); p && *p)
        return **p;
    if (auto* d = std::any_cast<std::shared_ptr<game::Damage>>(&arg))
        return *d;
    return nullptr;
}
} // namespace

void rocket::on_create()
{
    if (Collider* c = object().get_component<Collider>())
    {
        trigger_ = c;
        if (const auto* sphere = dynamic_cast<const SphereCollider*>(c))
            sweep_radius_ = sphere->radius;
        // The rocket passes through everything, its shooter included, until it arms.
        c->set_enabled(false);
    }
    else
        report_missing(*this, "a trigger collider on its own object");
    listen("Init", [this](const std::any& arg) { Init(damage_of(arg)); });
    // The weapon readies its rockets ahead, and a rocket the explosions, so that a fight's first blasts find them
    // waiting. A blast lasts two seconds, and every member's characters fire into the same room: a full room's
    // busiest moments had more than eight at once.
    constexpr std::size_t explosions_at_once = 24;
    if (explosive)
        (void)world().pool().prepare(explosive, explosions_at_once, object().position());
}

void rocket::on_reuse()
{
    inited = false;
    delay_timer = 0;
    damage.reset();
    body.reset();
    flown_ = 0;
    exploded_ = false;
    if (Collider* c = trigger_.get())
        c->set_enabled(false);
}

void rocket::Init(std::shared_ptr<game::Damage> d)
{
    body = object().get_component<Rigidbody>();
    damage = std::move(d);
    inited = true;
}

bool rocket::armed() const
{
    const Collider* c = trigger_.get();
    return c && c->enabled();
}

void rocket::on_frame()
{
    if (!inited)
        return;
    delay_timer += world().time().delta();
    if (delay_timer >= delay_time)
    {
        inited = false;
        if (Collider* c = trigger_.get())
            c->set_enabled(true);
    }
}

void rocket::on_physics_step()
{
    fly(world().time().delta());
}

void rocket::fly(float dt)
{
    if (exploded_)
        return;
    const Vec3 from = object().position();
    const Vec3 ahead = object().forward();
    const double before = flown_;
    flown_ += dt;
    // The kinematic body follows the object to its new place in this step.
    const Vec3 to = from + ahead * (fly_speed * dt);
    if (flown_ < delay_time)
    {
        object().set_position(to);
        return;
    }
    // The part of this step flown armed: all of it, or from the point where the delay ran out. A position set
    // each step skips whatever lies between two steps, so that whole part is swept.
    const float unarmed = before < delay_time ? float(delay_time - before) * fly_speed : 0.0f;
    const Vec3 armed_at = from + ahead * unarmed;
    PhysicsWorld& physics = world().physics();
    if (before < delay_time && !physics.overlap_sphere(armed_at, sweep_radius_).empty())
    {
        object().set_position(armed_at);
        return explode();
    }
    const float rest = fly_speed * dt - unarmed;
    if (auto hit = physics.sphere_cast(armed_at, sweep_radius_, ahead, rest))
    {
        object().set_position(armed_at + ahead * hit->distance);
        return explode();
    }
    object().set_position(to);
}

void rocket::on_trigger_enter(Collider&)
{
    if (!armed())
        return;
    explode();
}

void rocket::explode()
{
    // One step may bring several contacts, and the rocket itself goes only at the end of the frame.
    if (exploded_)
        return;
    exploded_ = true;
    if (explosive)
    {
        auto made = world().pool().instantiate(explosive, object().position(), Quat::identity());
        if (made.ok())
            world().send_message(*made.value(), "Init", &std::as_const(damage));
        else
            world().log().error("combat", "no explosion: " + made.error().text());
    }
    world().destroy(object());
}

void explosion::on_create()
{
    listen("Init", [this](const std::any& arg) { Init(damage_of(arg)); });
    // Room for a blast among a crowd and its bodies' bones, made with the copy rather than by its first blasts.
    constexpr std::size_t crowd = 128;
    reached_.reserve(crowd);
    reported_.reserve(crowd);
}

void explosion::on_reuse()
{
    temp_forse = {};
    reached_.clear();
    reported_.clear();
}

void explosion::Init(std::shared_ptr<game::Damage> d)
{
    if (!d)
    {
        world().log().warning("combat", object().path() + " started without a damage record; it hits nothing");
        return;
    }
    World& w = world();
    PhysicsWorld& physics = w.physics();
    const Vec3 centre = object().position();
    // Kept from one blast to the next: a pooled explosion reuses their storage.
    std::vector<Ref<Collider>>& reached = reached_;
    reached.clear();
    for (const OverlapHit& h : physics.overlap_sphere(centre, radius))
        if (Collider* c = collider_from_user(w, h.user))
            reached.emplace_back(c);
    // A character's own object carries two colliders: it is reported once, whichever is found first.
    std::vector<Handle>& reported = reported_;
    reported.clear();
    for (const Ref<Collider>& ref : reached)
    {
        Collider* c = ref.get();
        if (!c)
            continue;
        SceneObject& target = c->object();
        if (std::find(reported.begin(), reported.end(), target.handle()) != reported.end())
            continue;
        temp_forse = target.position() - centre;
        Vec3 direction;
        bool seen = false;
        if (length(temp_forse) < 1e-4f)
        {
            // The blast sits on the target's origin: nothing can be in between.
            seen = true;
            direction = Vec3::up();
        }
        else
        {
            direction = normalized(temp_forse);
            // A ray cannot hit a shape it starts in, so a blast inside the target reaches it directly.
            for (const OverlapHit& inside : physics.overlap_sphere(centre, 1e-3f))
                if (inside.collider == c->id())
                    seen = true;
            if (!seen)
                if (auto hit = physics.raycast(centre, temp_forse, 1e4f))
                    if (Collider* first = collider_from_user(w, hit->user))
                        seen = &first->object() == &target;
        }
        if (!seen)
            continue;
        reported.push_back(target.handle());
        d->fdx = direction.x;
        d->fdy = direction.y;
        d->fdz = direction.z;
        // By pointer, which the message carries without an allocation; the record outlives the delivery.
        const game::Damage hit = *d;
        w.send_message(target, "AddLocalDamage", &hit);
    }
}

} // namespace game
