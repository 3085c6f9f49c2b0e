// The practice target: a hit lays it down for a second, hits meanwhile are ignored, it stands up again.
#include "hud/terget.h"
#include "support/game_test_world.h"
#include "support/test_world.h"

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/audio_components.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;
using test::pump;

// The Animator sits on the root and the terget on its child "board", so a hit goes to the child
// while the pose is read from the root.
struct Target
{
    Ref<SceneObject> root;
    Ref<game::terget> board;
    Ref<Animator> anim;
};

Target make_target(World& w)
{
    auto made = w.instantiate("practice_target", {0, 0, 5}, Quat::identity());
    EXPECT_TRUE(made.ok());
    SceneObject* root = made.value();
    return {root, root->find_child("board")->get_component<game::terget>(), root->get_component<Animator>()};
}

TEST(Terget, AHitLaysItDownForOneSecondAndHitsMeanwhileAreIgnored)
{
    auto w = test::make_world();
    Target t = make_target(*w);
    game::Damage d;
    t.board->AddDamage(d);
    EXPECT_TRUE(t.anim->get_bool("down"));
    EXPECT_TRUE(w->audio().is_playing(t.board->aud->id()));
    // Stopped by hand, so that a sound heard after the second hit could only come from that hit.
    w->audio().stop(t.board->aud->id());
    pump(*w, 15);
    t.board->AddLocalDamage(d);
    EXPECT_FALSE(w->audio().is_playing(t.board->aud->id())) << "0.3 s later the hit is ignored";
    // With steps of 0.02 s this makes 55 steps, or 1.1 s since the first hit.
    pump(*w, 40);
    EXPECT_FALSE(t.anim->get_bool("down")) << "up again after 1 s";
    pump(*w, 5);
    t.board->AddDamage(d);
    EXPECT_TRUE(t.anim->get_bool("down")) << "1.2 s after the first hit it goes down again";
}

TEST(Terget, TheLyingPoseTurnsTheBoardBack)
{
    auto w = test::make_world();
    Target t = make_target(*w);
    game::Damage d;
    t.board->AddDamage(d);
    // 0.4 s: long enough for the fall to finish, short enough that the target has not begun to
    // rise.
    pump(*w, 20);
    EXPECT_NEAR(t.anim->down_amount(), 1, 1e-4);
    Vec3 up = t.board->object().up();
    EXPECT_NEAR(up.y, 0, 1e-3) << "the board lies flat";
}

TEST(Terget, ATargetSwitchedOffWhileDownStandsWhenSwitchedOn)
{
    auto w = test::make_world();
    Target t = make_target(*w);
    t.board->AddDamage({});
    t.board->object().set_active(false);
    // 1.2 s pass while only the board is inactive, longer than it would lie. No step follows the
    // switching on, so the flag must already be cleared by then.
    pump(*w, 60);
    t.board->object().set_active(true);
    EXPECT_FALSE(t.anim->get_bool("down"));
}

} // namespace
