// The pickup point's state machine, and the contacts of pickup and money items.
#include "match/level_object.h"

#include "combat/player_controller.h"
#include "core/main_menu.h"
#include "net/net_view.h"

#include "platform/audio_components.h"
#include "platform/dump.h"
#include "platform/object_pool.h"
#include "platform/physics_components.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

const char* level_object_type_name(LevelObjectType t)
{
    switch (t)
    {
    case LevelObjectType::health: return "health";
    case LevelObjectType::armor: return "armor";
    case LevelObjectType::gun: return "gun";
    case LevelObjectType::gun_bullets: return "gun_bullets";
    case LevelObjectType::machinegun: return "machinegun";
    case LevelObjectType::machinegun_bullets: return "machinegun_bullets";
    case LevelObjectType::shootgun: return "shootgun";
    case LevelObjectType::shootgun_bullets: return "shootgun_bullets";
    case LevelObjectType::bazooka: return "bazooka";
    case LevelObjectType::bazooka_bullets: return "bazooka_bullets";
    case LevelObjectType::money: return "money";
    }
    // A value that matches no case still yields a valid string, because on_create of an item
    // appends the result to its warning.
    return "?";
}

void level_object::on_create()
{
    aud = object().get_component<AudioSource>();
    // Looked up once. Without a main_menu the states below still advance, but nothing is
    // announced.
    main = world().find_component<main_menu>();
}

void level_object::on_frame()
{
    if (state == "wait_spawn")
    {
        spawn_timer += world().time().delta();
        if (spawn_timer >= spawn_time)
        {
            spawn_timer = 0;
            // The state changes before the call, so the new item is announced once and a state set
            // during the call is not overwritten.
            state = "wait";
            if (main_menu* m = main.get())
                m->SendCreateLevelObject(id);
        }
    }
    // The reference turns empty when the item is destroyed, whatever destroyed it, so items need
    // not tell their point.
    if (state == "wait_pickup" && !obj)
    {
        state = "wait";
        if (main_menu* m = main.get())
            m->SendRemoveLevelObject(id);
    }
}

void level_object::Init(int i, bool aw)
{
    id = i;
    // A point that starts empty only takes its number and keeps its current state.
    if (!aw)
        return;
    awalable = true;
    // Adopts the item already placed under the point. If there is none, obj is empty and the next
    // on_frame reports it gone.
    pickuped_object* item = object().get_component_in_children<pickuped_object>();
    obj = item ? &item->object() : nullptr;
    state = "wait_pickup";
}

void level_object::CreateObject()
{
    awalable = true;
    if (all_objects.empty() || !all_objects.front())
        world().log().warning("pickups", object().path() + " has no item template to make an item from");
    else
    {
        auto made = world().pool().instantiate(all_objects.front(), object().position(), Quat::identity());
        if (made.ok())
            obj = made.value();
        else
            world().log().error("pickups", object().path() + ": " + made.error().text());
    }
    // Set even when no item was made: with obj empty, the next on_frame reports the item gone
    // instead of leaving the point stuck.
    state = "wait_pickup";
    if (AudioSource* a = aud.get())
        a->play();
}

void level_object::RemoveObject()
{
    // The state is left alone, so a point still in "wait_pickup" reports the loss from on_frame
    // unless StartTimer moves it on first.
    if (SceneObject* o = obj.get())
        world().destroy(*o);
    awalable = false;
}

void level_object::StartTimer()
{
    spawn_timer = 0;
    state = "wait_spawn";
}

void level_object::dump_state(DumpWriter& out) const
{
    out.field("number", id);
    out.field("state", state);
    out.field("awalable", awalable);
    // With a spawn_time of 10 and 4 seconds counted this writes 6; outside "wait_spawn" it writes
    // 0.
    out.field("seconds_left", state == "wait_spawn" ? std::max(0.0f, spawn_time - spawn_timer) : 0.0f);
}

namespace
{
/// The character behind a collider that entered an item, when it is alive.
player_controller* living_character(Collider& other)
{
    player_controller* pc = other.object().get_component<player_controller>();
    return pc && !pc->is_dead ? pc : nullptr;
}

/// Kinds the pickup table has no effect for: such an item stays where it is rather than being used up for nothing.
bool gives_nothing(LevelObjectType t)
{
    return t == LevelObjectType::armor || t == LevelObjectType::gun || t == LevelObjectType::gun_bullets;
}
} // namespace

void pickuped_object::on_create()
{
    if (gives_nothing(obj_type))
        world().log().warning("pickups", object().path() + " is a " + level_object_type_name(obj_type) +
                                             " item, which gives nothing: nobody can collect it");
}

void pickuped_object::on_trigger_enter(Collider& other)
{
    if (taken_ || gives_nothing(obj_type))
        return;
    player_controller* pc = living_character(other);
    if (!pc)
        return;
    const net_view* v = pc->nv.get();
    // A character that is neither run here nor marked as a bot leaves taken_ unset, so the item
    // can still be collected by another.
    if (!pc->is_mine && !(v && v->is_bot))
        return;
    // Set before anything else, because a destroyed object exists until the end of the frame and
    // can be entered again.
    taken_ = true;
    pc->PickUp(obj_type);
    world().destroy(object());
}

void money_object::on_trigger_enter(Collider& other)
{
    if (taken_)
        return;
    player_controller* pc = living_character(other);
    if (!pc)
        return;
    taken_ = true;
    // There is no ownership test here, so this also runs for copies of other members' characters;
    // PickupMoney has to tell them apart.
    pc->PickupMoney();
    world().destroy(object());
}

} // namespace game
