// The ray streaks: first drawn at the muzzle, running along the ray and gone once their tail reaches its end; a full
// pool gives its oldest streak to the next shot; firing allocates nothing.
#include "combat/shot_tracers.h"
#include "support/allocation_counter.h"
#include "support/game_test_world.h"
#include "support/test_world.h"

#include "platform/render_components.h"
#include "platform/world.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;

struct Pool
{
    std::unique_ptr<World> w = test::make_world();
    game::shot_tracers* tracers = nullptr;
    std::vector<LineRenderer*> lines;

    Pool()
    {
        SceneObject& o = w->create_object("effects");
        auto& t = o.add_component<game::shot_tracers>();
        t.speed = 50;
        t.length = 4;
        tracers = &t;
        w->find_components(lines, true);
    }
    std::vector<const LineRenderer*> shown() const
    {
        std::vector<const LineRenderer*> out;
        for (const LineRenderer* l : lines)
            if (l->object().active_in_hierarchy())
                out.push_back(l);
        return out;
    }
};

TEST(ShotTracers, AStreakLeavesTheMuzzleRunsAlongTheRayAndEndsWhereItsTailArrives)
{
    Pool p;
    ASSERT_EQ(p.lines.size(), std::size_t(p.tracers->pool_size));
    EXPECT_TRUE(p.shown().empty());
    p.tracers->Fire({0, 1, 0}, {0, 1, 20});
    // A long first frame still shows the streak at the muzzle.
    test::pump(*p.w, 1, 0.1f);
    auto shown = p.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->from, (Vec3{0, 1, 0}));
    EXPECT_NEAR(shown[0]->to.z, 2.0f, 1e-4f);
    // 0.2 s later: the head 10 m out (plus half a length), the tail 4 m behind it.
    test::pump(*p.w, 2, 0.1f);
    shown = p.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NEAR(shown[0]->to.z, 12.0f, 1e-3f);
    EXPECT_NEAR(shown[0]->from.z, 8.0f, 1e-3f);
    EXPECT_LT(shown[0]->color.a, p.tracers->color.a) << "it fades as it runs";
    // The tail reaches 20 m at (20 + 4) / 50 = 0.48 s.
    test::pump(*p.w, 2, 0.1f);
    EXPECT_EQ(p.shown().size(), 1u);
    test::pump(*p.w, 1, 0.1f);
    EXPECT_TRUE(p.shown().empty());
    EXPECT_EQ(p.tracers->live(), 0);
}

TEST(ShotTracers, AFullPoolGivesItsOldestStreakToTheNextShotWithoutAllocating)
{
    Pool p;
    const int n = p.tracers->pool_size;
    for (int i = 0; i < n; ++i)
        p.tracers->Fire({float(i), 1, 0}, {float(i), 1, 30});
    test::pump(*p.w, 1, 0.02f);
    long before = test::allocation_count();
    p.tracers->Fire({100, 1, 0}, {100, 1, 30});
    EXPECT_EQ(test::allocation_count() - before, 0);
    EXPECT_EQ(p.tracers->live(), n);
    EXPECT_EQ(p.lines[0]->from.x, 100.0f) << "the first streak was the oldest";
    // A ray of no length (a muzzle against a wall) shows nothing.
    p.tracers->Fire({1, 1, 1}, {1, 1, 1});
    EXPECT_EQ(p.tracers->fired(), n + 1);
}

} // namespace
