// The overhead label: where it sits, its bars, its hidden first frame, the generated name, and its end with its
// character.
#include "hud/player_info.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/render_components.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;

// A room world with one camera and the game window switched on. The world is declared first
// because the two references after it point into it.
struct Match
{
    std::unique_ptr<World> w = test::make_room_world(true);
    game::main_menu& mm = *w->find_component<game::main_menu>();
    SceneObject& cam = w->create_object("level_camera");

    Match()
    {
        cam.add_component<CameraComponent>();
        cam.set_position({0, 10, -8});
        cam.set_rotation(Quat::euler(54, 0, 0));
        if (SceneObject* g = mm.game_main_window.get())
            g->set_active(true);
    }

    // The local player as the registry builds it, with its label.
    test::Spawned spawn(Vec3 at)
    {
        // spawn_local alone makes no label; the call after it does. A test that must change the
        // record before the label reads it calls the two itself.
        test::Spawned s = test::spawn_local(*w, at);
        mm.CreatePlayerInfo(s.pd);
        return s;
    }

    // Collected afresh on each call, because a label is destroyed with its character and a kept
    // pointer would dangle. The list is empty when the labels' parent is gone.
    [[nodiscard]] std::vector<game::player_info*> labels() const
    {
        std::vector<game::player_info*> out;
        if (SceneObject* c = mm.players_infos_rect.get())
            c->get_components_in_children(out);
        return out;
    }
};

// True only when all three parts are switched on, so a false result means at least one is hidden,
// not necessarily all of them.
bool parts_shown(const game::player_info& l)
{
    return l.object().find_child("health")->active_self() && l.object().find_child("armor")->active_self() &&
           l.object().find_child("name")->active_self();
}

TEST(PlayerInfo, ALabelSitsThirtyUnitsAboveTheScreenPointOfASpotOneUnitAboveItsCharacter)
{
    Match m;
    test::Spawned hero = m.spawn({2, 0, 3});
    ASSERT_EQ(m.labels().size(), 1u);
    game::player_info& label = *m.labels().front();
    // Both offsets are set here so that the expected place does not hang on the label's defaults;
    // the next step applies them.
    label.world_offset = {0, 1, 0};
    label.pos_offset = {0, 30};
    test::pump(*m.w, 1);

    Vec2 screen = m.w->ui().screen_size();
    // The character stands at (2, 0, 3), and the world offset of (0, 1, 0) makes the followed spot
    // (2, 1, 3).
    ScreenPoint p = view_of(*m.cam.get_component<CameraComponent>(), screen).world_to_screen(Vec3{2, 1, 3});
    ASSERT_TRUE(p.in_front);
    // The projection gives screen pixels, while anchored_position is in the units of the labels'
    // parent, so the point is converted before the 30 units are added.
    Vec2 local = *m.mm.players_infos_rect->get_component<UiRect>()->screen_to_local(p.screen);
    Vec2 at = label.self_rect->anchored_position;
    EXPECT_NEAR(at.x, local.x, 1e-3);
    EXPECT_NEAR(at.y, local.y + 30, 1e-3);
    // And the label's own rectangle really is there on screen once laid out.
    m.w->ui().layout();
    const Rect& r = label.self_rect->screen_rect();
    // The offset is in interface units, so on screen it grows with the scale: at a scale of 2 the
    // 30 units are 60 pixels.
    float scale = label.self_rect->scale();
    EXPECT_NEAR(r.x + r.w / 2, p.screen.x, 0.5f);
    EXPECT_NEAR(r.y, p.screen.y + 30 * scale, 0.5f) << "the label's bottom edge is 30 units above the point";
}

TEST(PlayerInfo, TheBarsFillFromHealthAndArmourAndNeverLeaveZeroToOne)
{
    struct Case
    {
        const char* name;
        int health, max_health, armor, max_armor;
        float health_fill, armor_fill;
    };
    const Case cases[] = {
        {"half health, no armour", 5, 10, 0, 5, 0.5f, 0},
        {"armour above its maximum", 10, 10, 9, 5, 1, 1},
        {"negative health after a big hit", -4, 10, 2, 8, 0, 0.25f},
        {"a maximum of 0 fills nothing", 3, 0, 1, 0, 0, 0},
    };
    Match m;
    test::Spawned hero = m.spawn({0, 0, 0});
    game::player_info& label = *m.labels().front();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        game::player_controller& pc = hero.controller();
        // One label serves all the cases, so every case sets all four values; a value left over
        // from the case before would change the fill.
        pc.health = c.health, pc.max_health = c.max_health, pc.armor = c.armor, pc.max_armor = c.max_armor;
        test::pump(*m.w, 1);
        EXPECT_FLOAT_EQ(label.health_bar->fill_amount, c.health_fill);
        EXPECT_FLOAT_EQ(label.armor_bar->fill_amount, c.armor_fill);
    }
}

TEST(PlayerInfo, TheNameAndBarsStayHiddenInTheFrameTheLabelIsMade)
{
    Match m;
    test::Spawned hero = m.spawn({0, 0, 0});
    ASSERT_EQ(m.labels().size(), 1u);
    game::player_info& label = *m.labels().front();
    // No step has run since the label was made. The parts are still hidden although the name is
    // already filled in, and the first step shows them.
    EXPECT_FALSE(parts_shown(label));
    EXPECT_EQ(label.name_text->text, "me");
    test::pump(*m.w, 1);
    EXPECT_TRUE(parts_shown(label));
}

TEST(PlayerInfo, AnEmptyNameIsReplacedByAGeneratedOneThatTheRecordKeeps)
{
    Match m;
    // Uses spawn_local directly, because the name must be emptied before CreatePlayerInfo reads
    // it.
    test::Spawned hero = test::spawn_local(*m.w, {0, 0, 0});
    hero.pd->name = "";
    m.mm.CreatePlayerInfo(hero.pd);
    ASSERT_TRUE(hero.pd->name.has_value());
    EXPECT_FALSE(hero.pd->name->empty());
    // The generated name must be written back to the record, not only shown, so the two texts are
    // compared.
    EXPECT_EQ(m.labels().back()->name_text->text, *hero.pd->name);
}

TEST(PlayerInfo, ALabelEndsWithItsCharacterAndARespawnBringsANewOne)
{
    Match m;
    test::Spawned hero = m.spawn({0, 0, 0});
    test::pump(*m.w, 2);
    game::player_info* old = m.labels().front();
    // The Ref turns empty when the label is destroyed. The plain pointer must not be used after
    // the respawn, as it gives no sign that its object is gone.
    Ref<game::player_info> old_ref(*old);
    m.mm.Respawn(hero.pd);
    test::pump(*m.w, 3);
    EXPECT_FALSE(old_ref) << "the old label went with the old body";
    ASSERT_EQ(m.labels().size(), 1u);
    // The new label must follow the body the record holds now, so the target's name is compared
    // with that of the new object.
    EXPECT_EQ(m.labels().front()->target->object().name(), hero.pd->obj->name());

    // Only the body is destroyed here; the label has to go without being told.
    m.w->destroy(*hero.pd->obj);
    test::pump(*m.w, 3);
    EXPECT_TRUE(m.labels().empty());
}

TEST(PlayerInfo, ACharacterBehindTheCameraHasNoLabelOnScreen)
{
    Match m;
    test::Spawned hero = m.spawn({0, 0, 0});
    test::pump(*m.w, 2);
    game::player_info& label = *m.labels().front();
    EXPECT_TRUE(parts_shown(label));
    // The camera stands at (0, 10, -8), pitched 54 degrees down. Along its view the origin lies
    // about 12.8 units ahead, while (0, 0, -30) comes out at 8.1 - 12.9 = -4.8, behind it.
    hero.body().set_position({0, 0, -30});
    test::pump(*m.w, 1);
    EXPECT_FALSE(parts_shown(label)) << "a mirrored label would show somewhere on screen";
    hero.body().set_position({0, 0, 0});
    test::pump(*m.w, 1);
    EXPECT_TRUE(parts_shown(label));
}

} // namespace

TEST(PlayerInfo, TheLabelFollowsTheFirstActiveCameraInSceneOrderAndOneThatComesLater)
{
    // Works out the anchored position on its own from a given camera and spot, so the test shows
    // which camera the label really used.
    auto expected_at = [](Match& m, SceneObject& cam, Vec3 spot) {
        ScreenPoint p = view_of(*cam.get_component<CameraComponent>(), m.w->ui().screen_size()).world_to_screen(spot);
        return *m.mm.players_infos_rect->get_component<UiRect>()->screen_to_local(p.screen) + Vec2{0, 30};
    };
    {
        // Two cameras: the one first in the scene is the one the label uses.
        Match m;
        // Made after the fixture's camera, so it comes later in the scene; its different place and
        // angle would put the label elsewhere if it were chosen.
        SceneObject& second = m.w->create_object("second_camera");
        second.add_component<CameraComponent>();
        second.set_position({5, 3, -12});
        test::Spawned hero = m.spawn({2, 0, 3});
        m.labels().front()->world_offset = {0, 1, 0};
        m.labels().front()->pos_offset = {0, 30};
        test::pump(*m.w, 1);
        Vec2 at = m.labels().front()->self_rect->anchored_position;
        Vec2 want = expected_at(m, m.cam, {2, 1, 3});
        EXPECT_NEAR(at.x, want.x, 1e-3);
        EXPECT_NEAR(at.y, want.y, 1e-3);
    }
    {
        // No active camera yet: the label waits; the camera that comes later places it.
        Match m;
        // Switched off before the character spawns, so the label starts its life without a camera.
        m.cam.set_active(false);
        test::Spawned hero = m.spawn({2, 0, 3});
        m.labels().front()->world_offset = {0, 1, 0};
        m.labels().front()->pos_offset = {0, 30};
        test::pump(*m.w, 2);
        // The first camera still exists but is inactive, so the label has to look for an active
        // one again after it has started.
        SceneObject& late = m.w->create_object("late_camera");
        late.add_component<CameraComponent>();
        late.set_position({-4, 6, -10});
        test::pump(*m.w, 1);
        Vec2 at = m.labels().front()->self_rect->anchored_position;
        Vec2 want = expected_at(m, late, {2, 1, 3});
        EXPECT_NEAR(at.x, want.x, 1e-3);
        EXPECT_NEAR(at.y, want.y, 1e-3);
    }
}
