// Upgrades and money: the cards, the purchases and their prices, the laser sight, and the start-weapon video.
#include "frontend/billing.h"
#include "frontend/weapon_card.h"
#include "menu_fixture.h"

#include "combat/weapon.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

using game::weapon_card;
using test::Menu;
using test::record;

namespace
{

// An empty list leaves the weapons member unset, as in a save with no weapon array, rather than
// storing an array of length 0.
game::PlayerSave with_money(int money, std::vector<std::shared_ptr<game::WeaponData>> weapons = {})
{
    game::PlayerSave s;
    s.money = money;
    if (!weapons.empty())
        s.weapons = std::move(weapons);
    return s;
}

// Looks up its objects by path on every call and keeps no values, so one view can be read both
// before and after a purchase.
struct CardView
{
    platform::SceneObject* o;
    weapon_card& card() const { return *o->get_component<weapon_card>(); }
    // Counts the active units in a row. A weapon at level n shows n + 1 of them: one at level 0,
    // seven at the top level 6.
    int lit(const char* row) const
    {
        int n = 0;
        platform::SceneObject* units = o->find_child(std::string(row) + "/units");
        for (std::size_t i = 0; i < units->child_count(); ++i)
            n += units->child(i)->find_child("unit")->active_self();
        return n;
    }
    platform::SceneObject* button(const char* row) const { return o->find_child(std::string(row) + "/pluse"); }
    std::string cost(const char* row) const
    {
        return button(row)->find_child("cost")->get_component<platform::UiLabel>()->text;
    }
    platform::SceneObject* lock() const { return o->find_child("laser/bay/lock"); }
};

// A function that returns a value can't use ASSERT, so a missing card is reported here and the
// view comes back with a null object.
CardView card(Menu& g, const char* weapon)
{
    platform::SceneObject* o = g.menu->weapons_scrool->find_child(weapon);
    EXPECT_TRUE(o) << weapon;
    return {o};
}

} // namespace

TEST(Upgrades, CardsShowEveryTemplateWeaponWithItsNextPrices)
{
    test::TempFolder dir;
    // The save names only two weapons, yet all four cards must appear. Accuracy 0 and speed 5 are
    // the levels behind the gun's prices of 40 and 470.
    test::write_save(dir.path(), with_money(0, {record("gun", 0, 5), record("machinegun", 6, 2, true)}));
    Menu g(dir.path());
    ASSERT_EQ(g.menu->weapons_scrool->child_count(), 4u);
    CardView gun = card(g, "gun"), mg = card(g, "machinegun");
    EXPECT_EQ(gun.lit("accuracy"), 1);
    EXPECT_EQ(gun.cost("accuracy"), "40");
    EXPECT_EQ(gun.lit("speed"), 6);
    EXPECT_EQ(gun.cost("speed"), "470");
    EXPECT_TRUE(gun.lock()->active_self());
    EXPECT_EQ(gun.lock()->find_child("cost")->get_component<platform::UiLabel>()->text, "150");
    EXPECT_EQ(mg.lit("accuracy"), 7);
    EXPECT_FALSE(mg.button("accuracy")->active_self());
    EXPECT_FALSE(mg.lock()->active_self());
    EXPECT_EQ(gun.o->find_child("ico")->get_component<platform::UiImage>()->icon, g.menu->all_weapons[0]->ico);
    EXPECT_FALSE(g.menu->all_weapons[0]->ico.empty());
    EXPECT_EQ(gun.o->find_child("title")->get_component<platform::UiLabel>()->text, "GUN");

    // Cards are made once; a later visit shows each weapon's fresh record (here the file was reset by hand).
    test::write_save(dir.path(), with_money(0));
    g.reload_lobby();
    EXPECT_EQ(g.menu->weapons_scrool->child_count(), 4u);
    EXPECT_EQ(card(g, "machinegun").lit("accuracy"), 1);
    EXPECT_TRUE(card(g, "machinegun").button("accuracy")->active_self());
    // Compares pointers: the card must hold the very record the menu now uses, not one left from
    // the earlier visit.
    EXPECT_EQ(card(g, "machinegun").card().weapon_data, g.menu->all_weapons[1]->weapon_data);
}

TEST(Upgrades, APurchaseNeedsTheWholePrice)
{
    struct Case
    {
        const char* name;
        int money;
        bool bought;
    };
    // With 40 the first step is paid in full, leaving 0 money, level 1, two lit units and a next
    // price of 80. With 39 nothing changes except that the no-money window opens.
    for (const Case& c : {Case{"exact price", 40, true}, Case{"one short", 39, false}})
    {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        test::write_save(dir.path(), with_money(c.money));
        Menu g(dir.path());
        ASSERT_TRUE(g.click("main_menu/lobby/upgrades"));
        ASSERT_TRUE(g.click("main_menu/weapons/scroll/cards/gun/accuracy/pluse"));
        CardView gun = card(g, "gun");
        EXPECT_EQ(g.me().money, c.bought ? 0 : c.money);
        EXPECT_EQ(g.menu->all_weapons[0]->weapon_data->accuracy, c.bought ? 1 : 0);
        EXPECT_EQ(gun.lit("accuracy"), c.bought ? 2 : 1);
        EXPECT_EQ(gun.cost("accuracy"), c.bought ? "80" : "40");
        EXPECT_EQ(g.menu->no_money_window->active_self(), !c.bought);
        EXPECT_EQ(g.menu->money_text->text, std::to_string(g.me().money));
        // Paid and raised together in the file, or nothing written at all.
        game::PlayerSave s = g.saved();
        EXPECT_EQ(s.money, g.me().money);
        // The save starts without a weapon array, so finding one afterwards shows that the
        // purchase was written, and its absence shows that the refusal wrote nothing.
        EXPECT_EQ(s.weapons.has_value(), c.bought);
        if (c.bought)
            EXPECT_EQ((*s.weapons)[0]->accuracy, 1);
        else
        {
            ASSERT_TRUE(g.click("main_menu/money/no_money/ok"));
            EXPECT_FALSE(g.menu->no_money_window->active_self());
        }
    }
}

TEST(Upgrades, TheTopLevelIsSixAndCannotBeBoughtAgain)
{
    test::TempFolder dir;
    // Accuracy is one step below the top and speed is already there. The money covers far more
    // than the one step left, so a later refusal can't be for lack of it.
    test::write_save(dir.path(), with_money(5000, {record("gun", 5, 6)}));
    Menu g(dir.path());
    CardView gun = card(g, "gun");
    EXPECT_FALSE(gun.button("speed")->active_self());
    // Calls the menu directly, since a hidden button couldn't be clicked for the repeat attempts
    // below. The step from level 5 to 6 costs 450.
    g.menu->PluseWeaponAccuracy("gun", gun.card());
    EXPECT_EQ(g.me().money, 5000 - 450);
    EXPECT_EQ(gun.lit("accuracy"), 7);
    EXPECT_FALSE(gun.button("accuracy")->active_self());
    // The label is still filled in at the top level, but its button is hidden, so the player
    // doesn't see this price.
    EXPECT_EQ(gun.cost("accuracy"), "600");
    // A stale card or a second tap at the top changes nothing.
    g.menu->PluseWeaponAccuracy("gun", gun.card());
    g.menu->PluseWeaponSpeed("gun", gun.card());
    EXPECT_EQ(g.me().money, 5000 - 450);
    EXPECT_EQ(g.menu->all_weapons[0]->weapon_data->accuracy, 6);
    EXPECT_EQ(g.menu->all_weapons[0]->weapon_data->speed, 6);
    // A refusal at the top level must not be shown as a lack of money.
    EXPECT_FALSE(g.menu->no_money_window->active_self());
}

TEST(Upgrades, TheLaserSightIsBoughtOnce)
{
    test::TempFolder dir;
    test::write_save(dir.path(), with_money(400));
    Menu g(dir.path());
    CardView mg = card(g, "machinegun");
    ASSERT_TRUE(g.click("main_menu/lobby/upgrades"));
    ASSERT_TRUE(g.click("main_menu/weapons/scroll/cards/machinegun/laser/bay/lock"));
    // The machinegun's sight costs 250, so 400 - 250 leaves 150. The gun's costs 150, so the price
    // depends on the weapon.
    EXPECT_EQ(g.me().money, 150);
    EXPECT_TRUE(g.menu->all_weapons[1]->weapon_data->laser);
    EXPECT_FALSE(mg.lock()->active_self());
    mg.card().UnlockLaser();
    // Even a card holding an older record is not charged again: the weapon's record decides.
    mg.card().weapon_data = record("machinegun");
    mg.card().UnlockLaser();
    EXPECT_EQ(g.me().money, 150);
    EXPECT_TRUE((*g.saved().weapons)[1]->laser);
    ASSERT_TRUE(g.click("main_menu/weapons/close"));
    EXPECT_TRUE(g.menu->lobby_window->active_self());
    EXPECT_FALSE(g.menu->weapons_root->active_self());
}

// Starts without a save. The sum is held at 0 when 500 is taken from 10, and at INT_MAX when
// adding 10 more would overflow an int.
TEST(Upgrades, MoneyStaysWithinZeroAndTheLargestCount)
{
    test::TempFolder dir;
    Menu g(dir.path());
    g.menu->AddMoney(10);
    EXPECT_EQ(g.saved().money, 10);
    g.menu->AddMoney(-500);
    EXPECT_EQ(g.me().money, 0);
    g.menu->AddMoney(INT_MAX);
    g.menu->AddMoney(10);
    EXPECT_EQ(g.me().money, INT_MAX);
    EXPECT_EQ(g.menu->money_text->text, std::to_string(INT_MAX));
}

TEST(StartWeapon, TheOfferNamesWeaponOneOrTwo)
{
    test::TempFolder dir;
    std::set<int> offered;
    // Fixed seeds make the draws repeatable. Across the twelve menus both 1 and 2 must turn up,
    // and nothing else: weapon 0 and the fourth weapon are never offered.
    for (std::uint64_t seed = 1; seed <= 12; ++seed)
    {
        Menu g(dir.path(), {.seed = seed, .ads_ready = true});
        ASSERT_TRUE(g.menu->get_start_weapon_root->active_self());
        EXPECT_TRUE(g.menu->get_start_weapon_button->active_self());
        EXPECT_FALSE(g.menu->get_start_weapon_get->active_self());
        int n = g.menu->temp_start_weapon_for_get;
        offered.insert(n);
        EXPECT_EQ(g.menu->get_start_weapon_ico->icon, g.menu->all_weapons[std::size_t(n)]->ico);
    }
    EXPECT_EQ(offered, (std::set<int>{1, 2}));
    // No video, no offer.
    Menu none(dir.path(), {.ads_ready = false});
    EXPECT_FALSE(none.menu->get_start_weapon_root->active_self());
}

TEST(StartWeapon, OnlyAVideoWatchedToTheEndGrantsItUntilTheNextVisit)
{
    test::TempFolder dir;
    Menu g(dir.path(), {.ads_ready = true});
    int offered = g.menu->temp_start_weapon_for_get;
    g.menu->GetStartWeapon();
    // A skipped video leaves start_weapon at 0, which stands for no grant, and the button stays so
    // the player can try again.
    g.world->ads()->skip();
    test::pump(*g.world, 30);
    EXPECT_EQ(g.me().start_weapon, 0);
    EXPECT_TRUE(g.menu->get_start_weapon_button->active_self());

    // The button sits inside the rooms list, so the list is shown before the click. This time the
    // video runs to its end.
    g.menu->rooms_window->set_active(true);
    ASSERT_TRUE(g.click("main_menu/rooms_list/start_weapon/get"));
    test::pump(*g.world, 30);
    EXPECT_EQ(g.me().start_weapon, offered);
    EXPECT_TRUE(g.menu->get_start_weapon_get->active_self());
    EXPECT_FALSE(g.menu->get_start_weapon_button->active_self());
    // The check a new connection makes while the list is hidden does not offer again over the grant.
    g.menu->rooms_window->set_active(false);
    g.menu->bill->CanGetStartWeapon();
    EXPECT_EQ(g.me().start_weapon, offered);
    EXPECT_TRUE(g.menu->get_start_weapon_get->active_self());

    // With no video ready the reload can't make a new offer, so what is checked is that the grant
    // itself is dropped on the next visit.
    g.world->ads()->set_ready(false);
    g.reload_lobby();
    EXPECT_EQ(g.me().start_weapon, 0);
    EXPECT_FALSE(g.menu->get_start_weapon_root->active_self());
}
