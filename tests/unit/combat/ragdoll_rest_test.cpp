// A dead character's ragdoll, as the character template sets its bones, comes to rest and lies still.
#include "combat/player_controller.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/physics_components.h"

#include <gtest/gtest.h>

using namespace platform;

namespace
{

TEST(Ragdoll, ADeadBodyComesToRestWithinItsLifeAndLiesStill)
{
    auto w = test::make_room_world();
    std::vector<test::Spawned> dead;
    for (int i = 0; i < 3; ++i)
        dead.push_back(test::spawn_remote(*w, {float(i) * 4 - 4, 0.1f, 0}, 2 + i, 2 + i));
    test::pump(*w, 2);
    // One push for each body. The index also picks the bone, so the three bodies are struck at
    // different bones and in different directions.
    const Vec3 pushes[] = {{60, 0, 80}, {0, 40, -90}, {-100, 10, 0}};
    for (std::size_t i = 0; i < dead.size(); ++i)
    {
        test::kill(dead[i].controller());
        dead[i].controller().ragdoll_bodies.at(i)->add_impulse(pushes[i]);
    }
    // One waking bone in one of the bodies is enough to make this false.
    auto all_asleep = [&] {
        for (const test::Spawned& s : dead)
            for (const auto& b : s.controller().ragdoll_bodies)
                if (!b->is_sleeping())
                    return false;
        return true;
    };
    // Well before the body is taken away, about three seconds after the death.
    int frames = 0;
    // 125 frames of 0.02 s give the bodies 2.5 s, which ends before they are removed and the bone
    // references with them.
    while (!all_asleep() && frames < 125)
    {
        test::pump(*w, 1);
        ++frames;
    }
    ASSERT_TRUE(all_asleep()) << "after " << frames * 0.02f << " s";

    // Positions are stored in the same nested order in which the loop below reads them back
    // through k; changing one loop means changing the other.
    std::vector<Vec3> where;
    for (const test::Spawned& s : dead)
        for (const auto& b : s.controller().ragdoll_bodies)
            where.push_back(b->object().position());
    test::pump(*w, 50);
    std::size_t k = 0;
    for (const test::Spawned& s : dead)
        for (const auto& b : s.controller().ragdoll_bodies)
        {
            EXPECT_TRUE(b->is_sleeping());
            // The comparison is exact on purpose: over the 50 frames, one second, a sleeping bone
            // may not creep even slightly.
            EXPECT_EQ(b->object().position(), where[k++]);
        }
}

} // namespace
