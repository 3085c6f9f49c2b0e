// What each member's screen says about a fight between two members: the shooter sees a marker where its shot hit and
// a streak for every ray, the one hit sees a red flash and its health and armour go down, and the kill list's row
// of the killer lights up on every member the moment the kill arrives. None of it shows without a hit.
#include "match_helpers.h"
#include "support/match_world.h"
#include "support/multi_world.h"

#include "combat/player_controller.h"
#include "combat/shot_tracers.h"
#include "core/main_menu.h"
#include "hud/hit_feedback.h"
#include "match/player_list_info.h"

#include "platform/ui.h"
#include "platform/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace platform;
using test::character;
using test::MultiWorld;
using test::own;

namespace
{

game::hit_feedback& screen(MultiWorld& mw, std::size_t i)
{
    std::vector<game::hit_feedback*> found;
    mw.world(i).find_components(found, true);
    EXPECT_EQ(found.size(), 1u) << "member " << i;
    return *found.front();
}

int streaks_fired(MultiWorld& mw, std::size_t i)
{
    auto* t = mw.world(i).find_component<game::shot_tracers>();
    return t ? t->fired() : -1;
}

std::string shown(MultiWorld& mw, std::size_t i, const char* path)
{
    SceneObject* o = mw.world(i).find(std::string("main_menu/game_window/feedback/") + path);
    const UiLabel* l = o ? o->get_component<UiLabel>() : nullptr;
    return l ? l->text : "(none)";
}

/// Member `shooter` fires its current weapon once, as its fire timer would, and the shot plays out.
void fire_once(MultiWorld& mw, std::size_t shooter)
{
    game::player_controller& pc = own(mw, shooter);
    pc.Shoot(false);
    pc.SetAuthoritarianShoot();
    mw.frames(4);
}

struct Duel
{
    MultiWorld mw;
    const std::size_t a = 0, b = 1;
    int ha = 0, hb = 0;

    bool enter()
    {
        if (!test::enter_match(mw, 2, "warehouse"))
            return false;
        ha = mw.number(a);
        hb = mw.number(b);
        return test::arm(mw, a, 0);
    }
};

} // namespace

TEST(Feedback, AHitShowsTheMarkerToTheShooterAndTheFlashAndLowerHealthToTheOneHit)
{
    Duel d;
    ASSERT_TRUE(d.enter());
    MultiWorld& mw = d.mw;
    // Face to face, three units apart, well inside the base gun's reach.
    ASSERT_TRUE(test::place(mw, d.a, {0, 0.1f, -1.5f}, {0, 0, 1}));
    ASSERT_TRUE(test::place(mw, d.b, {0, 0.1f, 1.5f}, {0, 0, -1}));
    mw.frames(2);
    for (std::size_t i : {d.a, d.b})
    {
        EXPECT_EQ(screen(mw, i).hurts(), 0) << "member " << i;
        EXPECT_EQ(screen(mw, i).markers(), 0) << "member " << i;
        EXPECT_EQ(shown(mw, i, "status/health/value"), std::to_string(own(mw, i).health)) << "member " << i;
    }
    const int health_before = own(mw, d.b).health + own(mw, d.b).armor;
    const int streaks_a = streaks_fired(mw, d.a), streaks_b = streaks_fired(mw, d.b);

    fire_once(mw, d.a);
    ASSERT_LT(own(mw, d.b).health + own(mw, d.b).armor, health_before) << "the shot hit";

    game::hit_feedback& hit = screen(mw, d.b);
    game::hit_feedback& shooter = screen(mw, d.a);
    EXPECT_EQ(hit.hurts(), 1);
    EXPECT_GT(hit.hurt(), 0.1f) << "the one hit sees red";
    EXPECT_EQ(hit.markers(), 0);
    EXPECT_EQ(shooter.markers(), 1);
    EXPECT_TRUE(shooter.marker_shown());
    EXPECT_EQ(shooter.hurts(), 0);
    EXPECT_EQ(shown(mw, d.b, "status/health/value"), std::to_string(own(mw, d.b).health));
    EXPECT_EQ(shown(mw, d.b, "status/armor/value"), std::to_string(own(mw, d.b).armor));
    EXPECT_GT(streaks_fired(mw, d.a), streaks_a) << "the shooter sees its ray";
    EXPECT_GT(streaks_fired(mw, d.b), streaks_b) << "the other member sees a streak too";

    // Both fade: a second later nothing is left on either screen.
    mw.frames(60);
    EXPECT_EQ(hit.hurt(), 0.0f);
    EXPECT_FALSE(shooter.marker_shown());

    // A harder hit flashes harder.
    float light = 0, heavy = 0;
    hit.ShowHurt(1);
    light = hit.hurt();
    mw.frames(60);
    hit.ShowHurt(own(mw, d.b).max_health);
    heavy = hit.hurt();
    EXPECT_GT(heavy, light + 0.2f);
}

TEST(Feedback, AShotThatHitsNoOneShowsNoMarkerAndNoFlash)
{
    Duel d;
    ASSERT_TRUE(d.enter());
    MultiWorld& mw = d.mw;
    // Back to back: the ray goes the other way.
    ASSERT_TRUE(test::place(mw, d.a, {0, 0.1f, -1.5f}, {0, 0, -1}));
    ASSERT_TRUE(test::place(mw, d.b, {0, 0.1f, 1.5f}, {0, 0, 1}));
    const int health_before = own(mw, d.b).health + own(mw, d.b).armor;
    const int streaks_a = streaks_fired(mw, d.a);
    for (int shot = 0; shot < 3; ++shot)
    {
        fire_once(mw, d.a);
        mw.frames(40);
    }
    EXPECT_EQ(own(mw, d.b).health + own(mw, d.b).armor, health_before);
    EXPECT_GT(streaks_fired(mw, d.a), streaks_a) << "a miss still shows its ray";
    for (std::size_t i : {d.a, d.b})
    {
        EXPECT_EQ(screen(mw, i).hurts(), 0) << "member " << i;
        EXPECT_EQ(screen(mw, i).markers(), 0) << "member " << i;
        EXPECT_EQ(screen(mw, i).hurt(), 0.0f) << "member " << i;
    }
}

TEST(Feedback, AKillLightsTheKillersRowOnEveryMemberThenItFades)
{
    Duel d;
    ASSERT_TRUE(d.enter());
    MultiWorld& mw = d.mw;
    auto row = [&](std::size_t i, int id) -> game::player_list_info* {
        for (const auto& r : mw.menu(i).players_list)
            if (game::player_list_info* p = r.get(); p && p->id == id)
                return p;
        return nullptr;
    };
    for (std::size_t i : {d.a, d.b})
    {
        ASSERT_NE(row(i, d.ha), nullptr) << "member " << i;
        EXPECT_EQ(row(i, d.ha)->flash(), 0.0f);
    }
    test::die(mw, d.b, d.ha);
    ASSERT_TRUE(mw.until([&] { return row(d.a, d.ha)->kills == 1 && row(d.b, d.ha)->kills == 1; }, 60));
    for (std::size_t i : {d.a, d.b})
    {
        EXPECT_GT(row(i, d.ha)->flash(), 0.8f) << "member " << i << " sees the kill as it arrives";
        EXPECT_EQ(row(i, d.hb)->flash(), 0.0f) << "the other row stays as it was";
    }
    mw.frames(70);
    for (std::size_t i : {d.a, d.b})
        EXPECT_EQ(row(i, d.ha)->flash(), 0.0f) << "member " << i;
}
