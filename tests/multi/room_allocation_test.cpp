// A whole room fighting on the in-memory service: once warm, no steady frame of a member allocates. Counted in
// frames, not time, so the same on any machine.
#include "support/allocation_counter.h"
#include "support/multi_world.h"
#include "support/room_census.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(RoomAllocations, EverySteadyMemberFrameOfAFightingRoomAllocatesNothing)
{
    if (!test::allocation_counter_sees_malloc)
        GTEST_SKIP() << "the allocation counter sees malloc only without a sanitizer (a Release build)";
    constexpr std::size_t members = 4;
    constexpr float dt = 1.0f / 60;
    constexpr int warm_seconds = 40;
    constexpr int seconds = 20;
    test::MultiWorld room;
    for (std::size_t i = 0; i < members; ++i)
    {
        room.add();
        ASSERT_TRUE(room.enter_and_spawn(i, "warehouse")) << "member " << i;
    }
    ASSERT_TRUE(room.until(
        [&] {
            for (std::size_t i = 0; i < members; ++i)
                if (room.menu(i).my_bots.size() != 3)
                    return false;
            return true;
        },
        8 * 60))
        << "every member has its three bots";

    // Warm: the fight's first shots, hits, deaths and pickups have happened, and the lists kept for them have
    // grown to what a fight needs.
    room.frames(warm_seconds * 60, dt);
    const test::SteadyCount steady = test::measure_steady_frames(room, seconds * 60, dt, {.find_sites = true});

    // Bullet's step and our layer over it are held to the same rule; the sites say which side allocated.
    std::string sites;
    for (const test::AllocationSite& s : steady.sites)
        sites += "\n  " + std::to_string(s.allocations) + (s.physics ? "  (physics)  " : "  ") + s.calls;
    EXPECT_EQ(steady.allocations, 0) << steady.allocating_frames << " of " << steady.steady_frames
                                     << " steady member frames allocated (" << steady.physics_allocations
                                     << " of the allocations in physics), at:" << sites;
    // The measure means something only over a fight with most frames steady.
    EXPECT_GT(steady.steady_frames, long(members) * seconds * 60 * 3 / 4);
    EXPECT_GT(steady.deaths, 0) << "the room fought";
}

} // namespace
