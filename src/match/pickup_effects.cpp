// What a pickup gives the character that collects it, on the member that runs that character.
#include "combat/player_controller.h"
#include "combat/weapon.h"
#include "core/main_menu.h"
#include "net/net_view.h"

#include "platform/audio_components.h"
#include "platform/world.h"

#include <climits>

namespace game
{

using namespace platform;

namespace
{
/// Bullet counts only grow by pickups; a long match must not wrap them.
int add_bullets(int have, int more)
{
    // Subtracting on the right keeps the test itself from overflowing, as long as `more` is not
    // negative. With 5 left below INT_MAX, a pickup of 30 gives INT_MAX.
    return have > INT_MAX - more ? INT_MAX : have + more;
}
} // namespace

// A weapon and its bullets pass the same index into all_weapons, so both raise one count: the
// bazooka adds 3, its bullets 1.
void player_controller::PickUp(LevelObjectType t)
{
    switch (t)
    {
    case LevelObjectType::health:
        // Health is not changed here but handed to the net_view; a character without one gains
        // nothing.
        if (net_view* v = nv.get())
            v->AddHealthToNet(3);
        return;
    case LevelObjectType::machinegun: return PickUpWeapon(1, 30);
    case LevelObjectType::machinegun_bullets: return PickUpBullets(1, 30);
    case LevelObjectType::shootgun: return PickUpWeapon(2, 10);
    case LevelObjectType::shootgun_bullets: return PickUpBullets(2, 10);
    case LevelObjectType::bazooka: return PickUpWeapon(3, 3);
    case LevelObjectType::bazooka_bullets: return PickUpBullets(3, 1);
    case LevelObjectType::money: return PickupMoney();
    // These kinds give nothing. They are named instead of falling under a default, so that a
    // compiler can warn about a kind added later.
    case LevelObjectType::armor:
    case LevelObjectType::gun:
    case LevelObjectType::gun_bullets: return;
    }
}

void player_controller::PickUpWeapon(int index, int bullets)
{
    // The sign is tested before the cast, since a negative index would become a huge std::size_t.
    // An empty slot is refused as well.
    if (index < 0 || std::size_t(index) >= all_weapons.size() || !all_weapons[std::size_t(index)])
    {
        world().log().warning("pickups", object().path() + " has no weapon " + std::to_string(index) + " to pick up");
        return;
    }
    weapon& w = *all_weapons[std::size_t(index)];
    w.bullets = add_bullets(w.bullets, bullets);
    // Only the first pickup of a weapon switches to it; a later one just adds bullets and leaves
    // the weapon in hand alone.
    if (!w.awalable)
    {
        w.awalable = true;
        ChangeWeapon(index);
        // The record sent to members is built from PlayerData, so its weapon has to follow the
        // switch.
        if (p_data)
            p_data->weapon_index = index;
        if (is_mine)
            if (main_menu* m = main.get())
                m->GetNewWeapon(index);
    }
    if (AudioSource* a = aud.get())
        a->play_one_shot(weapon_pickup_sound);
    // Runs after a first and a repeated pickup alike, and passes the new total, not the amount
    // added.
    if (is_mine)
        if (main_menu* m = main.get())
            m->RenewBullets(index, w.bullets);
}

// Bullets count even while the weapon is not yet awalable: 30 taken first and the machine gun
// after them raise its count by 60.
void player_controller::PickUpBullets(int wi, int bullets)
{
    if (AudioSource* a = aud.get())
        a->play_one_shot(bullets_pickup_sound);
    if (wi < 0 || std::size_t(wi) >= all_weapons.size() || !all_weapons[std::size_t(wi)])
    {
        world().log().warning("pickups", object().path() + " has no weapon " + std::to_string(wi) + " to load");
        return;
    }
    weapon& w = *all_weapons[std::size_t(wi)];
    w.bullets = add_bullets(w.bullets, bullets);
    if (is_mine)
        if (main_menu* m = main.get())
            m->RenewBullets(wi, w.bullets);
}

void player_controller::PickupMoney()
{
    // Leaving before the sound means that money taken by any other character is neither heard nor
    // added here.
    if (!is_mine)
        return;
    if (AudioSource* a = aud.get())
        a->play_one_shot(money_pickup_sound);
    if (main_menu* m = main.get())
        m->AddMoney(10);
}

} // namespace game
