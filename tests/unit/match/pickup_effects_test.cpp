// What each item kind gives the character that collects it, and who may collect pickup and money items.
#include "support/character_world.h"

#include "combat/weapon.h"
#include "match/level_object.h"

#include "platform/physics_components.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

using game::LevelObjectType;
using platform::Vec3;

namespace test
{
// Shows whether an item was used up or still lies in the world. Run some frames before counting,
// so that a collected item has had time to go.
template <typename T> int count_components(platform::World& w)
{
    std::vector<T*> found;
    w.find_components(found, true);
    return int(found.size());
}
} // namespace test

namespace
{

// A room with its menu. The world is declared first because the menu reference is taken from it,
// and the reference needs a main_menu to exist in that world.
struct Room
{
    std::unique_ptr<platform::World> w = test::make_room_world(true);
    game::main_menu& menu = *w->find_component<game::main_menu>();

    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            w->step(1.0f / 60);
    }

    /// An item of kind t where the character stands; the next physics step brings the contact.
    platform::SceneObject& item_at(const test::Spawned& s, const char* kind)
    {
        // Half a unit above the body's position, so the item overlaps the character and needs no
        // walking to be touched.
        auto made = w->instantiate(std::string("pickup_") + kind, s.body().position() + Vec3{0, 0.5f, 0},
                                   platform::Quat::identity());
        EXPECT_TRUE(made.ok());
        // The world owns the item. Once a character has collected it the reference is dead, so use
        // it before running frames unless the item is expected to stay.
        return *made.value();
    }
};

} // namespace

TEST(PickupEffects, EachKindGivesWhatTheTableSays)
{
    // One row of the table: bullets_added comes on top of what the weapon holds already, and
    // takes_in_hand covers three results at once, namely the weapon being carried, being the
    // current one and having its button shown.
    struct Case
    {
        const char* kind;
        int weapon;
        int bullets_added;
        bool takes_in_hand;
    };
    const Case cases[] = {
        {"machinegun", 1, 30, true},        {"machinegun_bullets", 1, 30, false}, {"shootgun", 2, 10, true},
        {"shootgun_bullets", 2, 10, false}, {"bazooka", 3, 3, true},              {"bazooka_bullets", 3, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // A new room for each row, as the check that the weapon is not carried yet would fail
        // after an earlier pickup.
        Room r;
        test::Spawned me = test::spawn_local(*r.w, {0, 0, 0});
        r.frames(2);
        game::weapon& w = test::weapon_of(me, c.weapon);
        int before = w.bullets;
        ASSERT_FALSE(w.awalable);
        r.item_at(me, c.kind);
        r.frames(3);
        EXPECT_EQ(w.bullets, before + c.bullets_added) << "ammunition for a weapon not carried is kept in it";
        EXPECT_EQ(w.awalable, c.takes_in_hand);
        EXPECT_EQ(me.controller().current_weapon_index(), c.takes_in_hand ? c.weapon : 0);
        // The menu's texts and buttons are indexed by the same weapon number as the character's
        // weapons.
        EXPECT_EQ(r.menu.weapon_buttons_bullets_texts[std::size_t(c.weapon)]->text, std::to_string(w.bullets));
        EXPECT_EQ(r.menu.weapons_buttons[std::size_t(c.weapon)]->active_self(), c.takes_in_hand);
        EXPECT_EQ(test::count_components<game::pickuped_object>(*r.w), 0) << "the item is used up";
    }
}

TEST(PickupEffects, AWeaponAlreadyCarriedOnlyGainsBullets)
{
    Room r;
    test::Spawned me = test::spawn_local(*r.w, {0, 0, 0});
    r.frames(2);
    r.item_at(me, "shootgun");
    r.frames(3);
    // The first shootgun was taken in hand, so go back to weapon 0; otherwise the last check could
    // not tell a second switch from no switch.
    me.controller().ChangeWeapon(0);
    r.frames(2);
    // Read after the first pickup, so the 10 added below come from the second item alone.
    int bullets = test::weapon_of(me, 2).bullets;
    r.item_at(me, "shootgun");
    r.frames(3);
    EXPECT_EQ(test::weapon_of(me, 2).bullets, bullets + 10);
    EXPECT_EQ(me.controller().current_weapon_index(), 0) << "no switch to a weapon already carried";
}

TEST(PickupEffects, HealthHealsEveryCopyUpToTheMaximum)
{
    Room r;
    test::Spawned me = test::spawn_local(*r.w, {0, 0, 0});
    r.frames(2);
    game::player_controller& pc = me.controller();
    // One point short of the maximum, so a heal of more than one point would overshoot if it were
    // not capped.
    pc.health = pc.max_health - 1;
    r.item_at(me, "health");
    r.frames(4);
    EXPECT_EQ(pc.health, pc.max_health);
    r.item_at(me, "health");
    r.frames(4);
    EXPECT_EQ(pc.health, pc.max_health) << "a full character still uses the item up";
    EXPECT_EQ(test::count_components<game::pickuped_object>(*r.w), 0);
}

TEST(PickupEffects, MoneyPaysOnlyTheLocalPlayerAndItemsWithoutAnEffectStayPut)
{
    Room r;
    // The three characters stand 5 units apart, so an item placed at one of them touches no other.
    test::Spawned bot = test::spawn_bot(*r.w, {5, 0, 0}, -2001);
    test::Spawned me = test::spawn_local(*r.w, {0, 0, 0});
    test::Spawned copy = test::spawn_remote(*r.w, {-5, 0, 0}, 7, 7);
    r.frames(2);
    int money = r.menu.my_player->money;
    r.item_at(bot, "money");
    r.item_at(me, "money");
    r.frames(3);
    // Two items are gone but the sum rises by 10, the worth of one.
    EXPECT_EQ(r.menu.my_player->money, money + 10) << "the bot's money item is gone and paid nobody";
    EXPECT_EQ(test::count_components<game::pickuped_object>(*r.w), 0);

    r.item_at(copy, "money");
    r.frames(3);
    EXPECT_EQ(test::count_components<game::pickuped_object>(*r.w), 1) << "a remote copy collects nothing here";

    // Armour, the base gun and its bullets have no effect: such an item is not used up for nothing.
    platform::SceneObject& armour = r.item_at(me, "money");
    // The kind is changed before a frame runs, so the contact already finds armour and no money is
    // paid.
    armour.get_component<game::pickuped_object>()->obj_type = LevelObjectType::armor;
    r.frames(3);
    // The two are the money left at the remote copy and the armour.
    EXPECT_EQ(test::count_components<game::pickuped_object>(*r.w), 2);
    EXPECT_EQ(r.menu.my_player->money, money + 10);
}

TEST(PickupEffects, TwoCollidersOfOneCharacterTakeAnItemOnce)
{
    Room r;
    test::Spawned me = test::spawn_local(*r.w, {0, 0, 0});
    r.frames(2);
    platform::SceneObject& item = r.item_at(me, "bazooka_bullets");
    auto* pickup = item.get_component<game::pickuped_object>();
    auto* mover = me.body().get_component<platform::CharacterMover>();
    auto* capsule = me.body().get_component<platform::CapsuleCollider>();
    ASSERT_TRUE(mover && capsule);
    int bullets = test::weapon_of(me, 3).bullets;
    // Both contacts are delivered by hand with no frame between them, so the item has not been
    // removed yet and has to refuse the second collider itself.
    pickup->on_trigger_enter(*mover);
    pickup->on_trigger_enter(*capsule);
    // No frame has run, so the bullet is added within the contact call; a second helping would
    // make it 2.
    EXPECT_EQ(test::weapon_of(me, 3).bullets, bullets + 1);
}
