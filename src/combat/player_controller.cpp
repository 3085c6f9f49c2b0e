// player_controller: look-ups on creation, setup in its three roles, the frame step, movement and weapons.
#include "combat/player_controller.h"

#include "combat/presentation.h"
#include "combat/weapon.h"
#include "core/content_check.h"
#include "core/main_menu.h"
#include "hud/hit_feedback.h"
#include "net/net_view.h"

#include "platform/audio_components.h"
#include "platform/dump.h"
#include "platform/physics_components.h"
#include "platform/render_components.h"
#include "platform/object_pool.h"
#include "platform/world.h"

#include <any>

namespace game
{

using namespace platform;

void player_controller::on_create()
{
    SceneObject& self = object();
    SceneObject* scream = self.find_child("scream");
    if (!scream)
        report_missing(*this, "a child object \"scream\"");
    else if (!(scream_aud = scream->get_component<AudioSource>()))
        report_missing(*this, "an audio_source on its child \"scream\"");
    if (!(aud = self.get_component<AudioSource>()))
        report_missing(*this, "an audio_source on its own object");
    std::vector<Rigidbody*> bodies;
    self.get_components_in_children(bodies, true);
    for (Rigidbody* b : bodies)
        ragdoll_bodies.emplace_back(b);
    // A living character's bones lie inside its own collider, which every ray and overlap meets first, so they
    // stay out of the physics world until the body falls; moving them with every pose would cost the room more
    // than everything else it simulates.
    BonesInPhysics(false);
    loco = self.get_component<locomotion>();
    controller = self.get_component<CharacterMover>();
    nv = self.get_component<net_view>();
    if (!nv)
        report_missing(*this, "a net_view on its own object");
    // A hit leaves a blood decal for seconds: a full room's fight has many at once, more than the pool keeps of a
    // template by default. The first character readies them; later ones find them made.
    constexpr std::size_t blood_decals_at_once = 96;
    if (blood_floor)
        (void)world().pool().prepare(blood_floor, blood_decals_at_once, self.position());
    // The HUD may still be hidden when the character is made (a greeting before the join has shown it).
    // There is one, in the game's scene; a lookup by type walks no scene at every spawn.
    if (hit_feedback* screen = world().find_component_of_type<hit_feedback>([](const hit_feedback&) { return true; }))
        feedback = screen;
    // An explosion reaches the character through a message to the collider it sees.
    listen("AddLocalDamage", [this](const std::any& arg) {
        if (const game::Damage* d = game::damage_in(arg))
            AddLocalDamage(*d);
    });
    // The template's ears stay off: only the local player's character switches its listener on once it spawns.
    if (AudioListener* ears = self.get_component<AudioListener>())
        ears->set_enabled(false);
}

void player_controller::BonesInPhysics(bool on)
{
    std::vector<Collider*> colliders;
    for (const auto& r : ragdoll_bodies)
        if (Rigidbody* b = r.get())
        {
            // Switched off, a bone body takes no pose targets either.
            b->set_enabled(on);
            colliders.clear();
            b->object().get_components(colliders);
            for (Collider* c : colliders)
                c->set_enabled(on);
        }
}

void player_controller::Init(bool my, std::shared_ptr<PlayerData> pd)
{
    if (my)
    {
        find_sticks();
        main = world().find_component<main_menu>();
        aim_camera_ = world().find_component<CameraComponent>();
        warned_no_camera_ = false;
    }
    p_data = std::move(pd);
    GetAllWeapons(p_data);
    is_mine = my;
    inited = true;
}

void player_controller::GetAllWeapons(const std::shared_ptr<PlayerData>& pd)
{
    std::vector<weapon*> found;
    object().get_components_in_children(found, true);
    all_weapons.clear();
    for (weapon* w : found)
        all_weapons.emplace_back(w);
    if (!found.empty())
    {
        found[0]->awalable = true;
        found[0]->bullets = 1000;
    }
    for (std::size_t i = 0; i < found.size(); ++i)
    {
        // The slot texts are addressed by this number, so every weapon gets it, matched to a record or not.
        found[i]->weapon_index = int(i);
        if (!pd || !pd->weapons_data)
            continue;
        for (const auto& r : *pd->weapons_data)
            if (r && r->weapon_name && *r->weapon_name == found[i]->object().name())
                found[i]->weapon_data = r;
    }
}

void player_controller::on_frame()
{
    if (inited)
    {
        if (is_mine && !is_dead)
        {
            if (world().input().platform() == Platform::android)
            {
                PlayerInput();
                ShootButton();
            }
            else
            {
                hide_sticks();
                PCInput();
                InputState& in = world().input();
                if (in.mouse_button_down(MouseButton::left))
                    press_on_ui_ = world().ui().pointer_over_ui(in.mouse_position());
                if (in.mouse_button(MouseButton::left) && !press_on_ui_)
                    Shoot(true);
                if (in.mouse_button_up(MouseButton::left))
                {
                    Shoot(false);
                    press_on_ui_ = false;
                }
            }
            Move();
            Roatate();
        }
        else if (is_bot && !is_dead)
        {
            Move();
            Roatate();
        }
    }
    if (!is_dead && health <= 0)
        Dead();
}

void player_controller::Shoot(bool b)
{
    if (weapon* w = cur_weapon.get())
        w->Shooting(b, is_mine, is_bot);
}

void player_controller::Input(Vec2 move, Vec2 rot)
{
    move_vector = {move.x, 0, move.y};
    rotate_vector = {rot.x, 0, rot.y};
}

void player_controller::Move()
{
    if (CharacterMover* m = controller.get())
        m->simple_move(move_vector * move_speed);
}

void player_controller::Roatate()
{
    if (length(rotate_vector) > 0)
        rotation = Quat::look_rotation(rotate_vector, Vec3::up());
    float t = clamp01(rotation_speed + world().time().delta());
    object().set_rotation(nlerp(object().rotation(), rotation, t));
}

void player_controller::SetAuthoritarianShoot()
{
    if (net_view* v = nv.get())
        v->ShootToNet();
}

void player_controller::GetAuthoriterianShoot()
{
    weapon* w = cur_weapon.get();
    if (!w || is_dead)
        return;
    // A copy fires no faster than its owner's weapon can; the surplus of a faster stream is dropped.
    if (!is_mine && !is_bot && !w->copy_may_fire(world().time().time()))
        return report_owner(13, "shots faster than the weapon fires");
    w->Shoot();
}

void player_controller::report_owner(std::uint8_t code, std::string_view what)
{
    if (!faults_to_)
        faults_to_ = world().find_component<main_menu>();
    const net_view* v = nv.get();
    if (main_menu* m = faults_to_.get())
        m->report_peer(v ? v->owner_member() : 0, code, format("character %d: ", v ? v->net_id : 0) +
                                                            std::string(what));
}

void player_controller::ShootAnim()
{
    if (locomotion* l = loco.get())
        l->Shoot();
}

void player_controller::ChangeWeapon(int i)
{
    if ((!is_mine && !is_bot) || is_dead)
        return;
    if (i < 0 || std::size_t(i) >= all_weapons.size())
        return;
    weapon* w = all_weapons[std::size_t(i)].get();
    if (w && w->awalable)
        if (net_view* v = nv.get())
        {
            ++weapon_changes_on_their_way_;
            weapon_change_asked_at_ = world().time().time();
            v->ChangeWeaponToNet(i);
        }
}

bool player_controller::weapon_change_on_its_way() const
{
    constexpr double longest_wait = 1.0;
    return weapon_changes_on_their_way_ > 0 && world().time().time() - weapon_change_asked_at_ < longest_wait;
}

void player_controller::SetWeapon(int i)
{
    if (weapon_changes_on_their_way_ > 0)
        --weapon_changes_on_their_way_;
    if (i < 0 || std::size_t(i) >= all_weapons.size() || !all_weapons[std::size_t(i)])
    {
        world().log().warning("combat", format("%s has no weapon %d to change to", object().path().c_str(), i));
        return;
    }
    if (weapon* old = cur_weapon.get())
        old->object().set_active(false);
    if (locomotion* l = loco.get(); l && !is_dead)
        l->SetWeapon(i);
    cur_weapon = all_weapons[std::size_t(i)];
    cur_weapon->object().set_active(true);
    // The record follows the weapon actually held, so what newcomers are told matches the hands.
    if (p_data && (is_mine || is_bot))
        p_data->weapon_index = i;
}

void player_controller::GetPrioritetWeapon()
{
    for (std::size_t i = all_weapons.size(); i-- > 0;)
        if (weapon* w = all_weapons[i].get(); w && w->awalable && w->bullets >= 1)
            ChangeWeapon(int(i));
}

int player_controller::current_weapon_index() const
{
    const weapon* c = cur_weapon.get();
    for (std::size_t i = 0; c && i < all_weapons.size(); ++i)
        if (all_weapons[i].get() == c)
            return int(i);
    return -1;
}

void player_controller::dump_state(DumpWriter& out) const
{
    out.field("health", health);
    out.field("max_health", max_health);
    out.field("armor", armor);
    out.field("is_dead", is_dead);
    out.field("inited", inited);
    out.field("is_mine", is_mine);
    out.field("is_bot", is_bot);
    out.field("bot_owner_id", bot_owner_id);
    const net_view* v = nv.get();
    out.field("net_id", v ? v->net_id : 0);
    out.field("cur_weapon", current_weapon_index());
    out.field("my_killer_id", my_killer_id);
    out.begin_array("weapons");
    for (const auto& r : all_weapons)
        if (const weapon* w = r.get())
        {
            out.begin_element();
            out.field("name", w->object().name());
            out.field("bullets", w->bullets);
            out.field("awalable", w->awalable);
            out.end();
        }
    out.end();
}

} // namespace game
