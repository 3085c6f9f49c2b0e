// Presentation: the animator's inputs and the movement sound from the character's motion, and the blood decal.
#include "combat/player_controller.h"
#include "combat/presentation.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/animation.h"
#include "platform/audio_components.h"
#include "platform/render_components.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace platform;
using test::pump;

// The character is a bot in an empty room, so its own movement is the only source of the
// animator's x and z. With the facing along +z, a walk along +x should give x near move_speed and
// z near 0; swapping the axes or skipping the turn into the character's frame would fail one of
// the two.
TEST(Locomotion, WalkingSidewaysFeedsXAndSoundsWhileStandingIsSilent)
{
    auto w = test::make_room_world();
    auto bot = test::spawn_bot(*w, {0, 0.1f, 0}, 101);
    pump(*w, 10);
    auto* anim = bot.body().get_component<Animator>();
    auto* steps = bot.body().get_component<AudioSource>();
    EXPECT_FALSE(steps->is_playing()) << "standing still";
    // Facing +z and walking towards +x: to the character's right.
    bot.controller().Input({1, 0}, {0, 1});
    pump(*w, 20);
    EXPECT_NEAR(anim->get_float("x"), bot.controller().move_speed, 0.2f);
    EXPECT_NEAR(anim->get_float("z"), 0, 0.2f);
    EXPECT_TRUE(steps->is_playing());
    bot.controller().Input({0.05f, 0}, {0, 1});
    pump(*w, 5);
    EXPECT_FALSE(steps->is_playing()) << "below 0.3 units per second";
}

TEST(Locomotion, WeaponChangesAndShotsReachTheAnimatorUntilDeath)
{
    auto w = test::make_room_world();
    auto bot = test::spawn_bot(*w, {0, 0.1f, 0}, 101, 0);
    pump(*w, 2);
    auto* anim = bot.body().get_component<Animator>();
    bot.controller().SetWeapon(2);
    // No frame is pumped between the call and this check, so SetWeapon has to write wtype itself
    // rather than leave it to the next update.
    EXPECT_EQ(anim->get_float("wtype"), 2);
    bot.controller().ShootAnim();
    EXPECT_TRUE(anim->get_trigger("shoot"));
    test::kill(bot.controller());
    pump(*w, 1);
    EXPECT_EQ(bot.body().get_component<Animator>(), nullptr) << "the ragdoll takes over";
    // Both calls now run on a character whose Animator is gone. They must get by without it, and
    // the weapon index still has to follow.
    bot.controller().SetWeapon(1);
    bot.controller().ShootAnim();
    EXPECT_EQ(bot.controller().current_weapon_index(), 1);
}

TEST(Locomotion, APausedFrameLeavesTheAnimationAsItWas)
{
    auto w = test::make_room_world();
    auto bot = test::spawn_bot(*w, {0, 0.1f, 0}, 101);
    bot.controller().Input({1, 0}, {0, 1});
    pump(*w, 10);
    // With a time scale of 0 a frame lasts no time, so a speed worked out as distance over time
    // would be 0 / 0. The finite check catches that, and x above 1 shows that the walking value
    // was kept and not reset.
    w->time().set_time_scale(0);
    pump(*w, 3);
    float x = bot.body().get_component<Animator>()->get_float("x");
    EXPECT_TRUE(std::isfinite(x));
    EXPECT_GT(x, 1);
}

TEST(Blood, FadesOutInItsStepsAndIsRemovedOnTheLast)
{
    auto w = test::make_room_world();
    auto made = w->instantiate("blood", {1, 0, 1}, Quat::identity());
    ASSERT_TRUE(made.ok());
    // The Ref turns false once the decal is destroyed, which both the loop and the final wait rely
    // on.
    Ref<game::blood> b = made.value()->get_component<game::blood>();
    Ref<DecalComponent> decal = made.value()->get_component<DecalComponent>();
    EXPECT_NEAR(made.value()->position().y, 0.01f, 1e-5) << "lifted off the floor";
    EXPECT_FLOAT_EQ(b->one_step, 0.2f);
    EXPECT_FLOAT_EQ(b->alfa_step, 0.04f);
    EXPECT_EQ(decal->color.a, 1);
    int frames = 0;
    // An opacity of 1 in steps of 0.04 makes 25 steps; stopping at the last one means 24 have been
    // taken: 1 - 24 * 0.04 = 0.04. The cap of 1000 frames ends the loop if the fade never
    // advances.
    while (b && b->steps > 1 && frames < 1000)
    {
        pump(*w, 1);
        ++frames;
    }
    ASSERT_TRUE(b);
    EXPECT_NEAR(decal->color.a, 0.04f, 1e-4) << "one step of opacity left";
    // Each step waits whole frames for its 0.2 s, dropping the surplus: 10 or 11 frames of 0.02 s.
    float t = frames * 0.02f;
    EXPECT_GE(t, 24 * 0.2f - 1e-3f);
    EXPECT_LE(t, 24 * 0.22f + 1e-3f);
    EXPECT_TRUE(test::pump_until(*w, [&] { return !b; }, 11));
}

TEST(Blood, FadingOneDecalLeavesTheNextOfTheSameLookWhole)
{
    auto w = test::make_room_world();
    auto first = w->instantiate("blood", {0, 0, 0}, Quat::identity());
    ASSERT_TRUE(first.ok());
    // 100 frames are 2 s. At no more than 0.22 s a step at least nine steps are done, so the
    // opacity is at most 1 - 9 * 0.04 = 0.64, well under the 0.8 checked below.
    pump(*w, 100);
    auto second = w->instantiate("blood", {2, 0, 0}, Quat::identity());
    ASSERT_TRUE(second.ok());
    EXPECT_LT(first.value()->get_component<DecalComponent>()->color.a, 0.8f);
    // The second decal is made after the first has faded, so a fade written into a look shared by
    // both would show here as an opacity below 1.
    EXPECT_EQ(second.value()->get_component<DecalComponent>()->color.a, 1);
}

} // namespace
