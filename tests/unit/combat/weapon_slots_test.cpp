// The weapon slot buttons: shown for the weapons held, their bullet counts, selection, and nothing without a body.
#include "combat/player_controller.h"
#include "combat/weapon.h"
#include "core/main_menu.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/ui.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;
using test::pump;

// The tests here build their room with make_room_world(true) and then take the main menu from it.
game::main_menu& controller(World& w)
{
    auto* m = w.find_component<game::main_menu>();
    EXPECT_NE(m, nullptr);
    return *m;
}

TEST(WeaponSlots, AfterASpawnTheHeldWeaponsShowWithTheirBullets)
{
    auto w = test::make_room_world(true);
    game::main_menu& m = controller(*w);
    ASSERT_GE(m.weapons_buttons.size(), 4u);
    // Spawned holding weapon 2, the player has slots 0 and 2 but not 1 or 3. No frame is pumped,
    // so the spawn itself has to refresh the buttons.
    auto me = test::spawn_local(*w, {0, 0.1f, 0}, 2);
    EXPECT_TRUE(m.weapons_buttons[0]->active_self());
    EXPECT_FALSE(m.weapons_buttons[1]->active_self());
    EXPECT_TRUE(m.weapons_buttons[2]->active_self());
    EXPECT_FALSE(m.weapons_buttons[3]->active_self());
    EXPECT_EQ(m.weapon_buttons_bullets_texts[0]->text, "1000");
}

TEST(WeaponSlots, AButtonAsksForItsWeaponAndShotsUpdateTheCount)
{
    auto w = test::make_room_world(true);
    game::main_menu& m = controller(*w);
    auto me = test::spawn_local(*w, {0, 0.1f, 0}, 2);
    pump(*w, 1);
    m.ChangeWeapon(0);
    EXPECT_EQ(me.controller().current_weapon_index(), 2) << "the change waits for its event";
    pump(*w, 1);
    EXPECT_EQ(me.controller().current_weapon_index(), 0);
    EXPECT_EQ(m.my_player->weapon_index, 0);

    m.ChangeWeapon(3);
    pump(*w, 1);
    EXPECT_EQ(me.controller().current_weapon_index(), 0) << "weapon 3 is not held";
    EXPECT_EQ(m.my_player->weapon_index, 3) << "the press itself is still recorded";

    // One shot played directly: the text has to drop from 1000 to 999 without waiting for a frame.
    me.controller().cur_weapon->Shooting(false, true, false);
    me.controller().GetAuthoriterianShoot();
    EXPECT_EQ(m.weapon_buttons_bullets_texts[0]->text, "999");
}

TEST(WeaponSlots, WithoutALivingCharacterTheButtonsDoNothing)
{
    auto w = test::make_room_world(true);
    game::main_menu& m = controller(*w);
    // With no character spawned yet, these calls have no weapon to act on; they must return and
    // leave the recorded weapon at 0.
    m.ChangeWeapon(1);
    m.CheckBullets();
    EXPECT_EQ(m.my_player->weapon_index, 0);
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 1);
    test::kill(me.controller());
    auto& events = test::record_events(*w);
    // Marks weapon 1 as held, so that an ignored press can only come from the character being dead
    // and not from the weapon missing.
    me.controller().all_weapons[1]->awalable = true;
    // A marker no count could produce: if CheckBullets wrote the text for the dead body, the x
    // would be gone.
    m.weapon_buttons_bullets_texts[0]->text = "x";
    m.ChangeWeapon(1);
    m.CheckBullets();
    pump(*w, 1);
    EXPECT_TRUE(events.of(12).empty()) << "the body waiting for the respawn is not played";
    EXPECT_EQ(m.weapon_buttons_bullets_texts[0]->text, "x");
}

TEST(WeaponSlots, SlotNumbersOutsideTheButtonsAreIgnored)
{
    auto w = test::make_room_world(true);
    game::main_menu& m = controller(*w);
    // One below the first slot, one just past slots 0 to 3, and one far beyond. The calls only
    // have to return without touching a button that is not there.
    for (int i : {-1, 4, 1000})
    {
        m.RenewBullets(i, 5);
        m.GetNewWeapon(i);
    }
    // A valid slot afterwards shows that the range check still lets the last button through.
    m.GetNewWeapon(3);
    EXPECT_TRUE(m.weapons_buttons[3]->active_self());
}

} // namespace
