// A steady frame of the practice level with the local player walking, as the program runs it: no allocation.
#include "combat/player_controller.h"
#include "core/main_menu.h"
#include "support/allocation_counter.h"
#include "support/game_test_world.h"
#include "support/practice_level.h"

#include "platform/input.h"
#include "platform/world.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;

TEST(SteadyFrame, ThePracticeLevelWithTheLocalPlayerWalkingAllocatesNothing)
{
    auto w = test::make_world();
    ASSERT_TRUE(w->load_scene_now("init").ok());
    test::pump(*w, 120);
    auto* menu = w->find_component<game::main_menu>();
    ASSERT_NE(menu, nullptr);
    menu->GoToTutorial();
    ASSERT_TRUE(test::pump_until(*w, [&] { return test::local_player(*w) != nullptr; }, 60 * 20));
    game::player_controller* me = test::local_player(*w);

    // Walk a square (a key a second) and let it settle first: the first steps make the sounds' voices.
    long frame = 0;
    auto step = [&] {
        w->input().begin_frame();
        test::walk_square_keys(w->input(), frame);
        w->step(1.0f / 60.0f);
        ++frame;
    };
    for (int i = 0; i < 240; ++i)
        step();
    long before = test::allocation_count();
    float walked = 0;
    for (int i = 0; i < 240; ++i)
    {
        Vec3 p = me->object().position();
        step();
        walked += length(me->object().position() - p);
    }
    EXPECT_EQ(test::allocation_count() - before, 0) << "allocations in 240 steady frames";
    EXPECT_GT(walked, 3.0f) << "the character walked";
}

} // namespace
