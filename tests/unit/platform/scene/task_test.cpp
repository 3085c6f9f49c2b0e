// Timed tasks: scaled time, next frame, stopping, and no resumption once their component is gone.
#include "platform/world.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace
{

class Waiter : public Component
{
public:
    std::vector<double> woke;
    Task wait_twice(float s)
    {
        woke.push_back(world().time().time());
        co_await wait_seconds(s);
        woke.push_back(world().time().time());
        co_await wait_seconds(s);
        woke.push_back(world().time().time());
    }
    Task frames()
    {
        for (int i = 0; i < 3; ++i)
        {
            woke.push_back(double(world().time().frame()));
            co_await next_frame();
        }
    }
    Task stop_self()
    {
        woke.push_back(1);
        stop_all_tasks();
        co_await next_frame();
        woke.push_back(2);
    }
};

} // namespace

TEST(Tasks, WaitInScaledTime)
{
    auto w = test::make_engine_world();
    Waiter& c = w->create_object("w").add_component<Waiter>();
    c.start_task(c.wait_twice(0.1f));
    ASSERT_EQ(c.woke.size(), 1u) << "a task runs at once up to its first wait";
    test::pump(*w, 4, 0.02f);
    EXPECT_EQ(c.woke.size(), 1u);
    test::pump(*w, 1, 0.02f);
    ASSERT_EQ(c.woke.size(), 2u);
    EXPECT_NEAR(c.woke[1], 0.1, 1e-6);

    w->time().set_time_scale(0.5f);
    test::pump(*w, 9, 0.02f);
    EXPECT_EQ(c.woke.size(), 2u) << "at half speed 0.1 s of game time takes 0.2 s";
    test::pump(*w, 1, 0.02f);
    EXPECT_EQ(c.woke.size(), 3u);
}

TEST(Tasks, NextFrameResumesOncePerFrame)
{
    auto w = test::make_engine_world();
    Waiter& c = w->create_object("w").add_component<Waiter>();
    c.start_task(c.frames());
    test::pump(*w, 5);
    EXPECT_EQ(c.woke, (std::vector<double>{0, 1, 2}));
}

TEST(Tasks, StopAllTasksStopsEveryTaskOfTheComponentOnly)
{
    auto w = test::make_engine_world();
    Waiter& a = w->create_object("a").add_component<Waiter>();
    Waiter& b = w->create_object("b").add_component<Waiter>();
    a.start_task(a.wait_twice(0.04f));
    a.start_task(a.frames());
    b.start_task(b.wait_twice(0.04f));
    a.stop_all_tasks();
    test::pump(*w, 10);
    EXPECT_EQ(a.woke.size(), 2u) << "only the synchronous first runs happened";
    EXPECT_EQ(b.woke.size(), 3u);

    Waiter& c = w->create_object("c").add_component<Waiter>();
    c.start_task(c.stop_self());
    test::pump(*w, 3);
    EXPECT_EQ(c.woke, (std::vector<double>{1})) << "a task that stops itself ends at its next wait";
}

TEST(Tasks, NoResumptionAfterTheComponentIsDestroyed)
{
    auto w = test::make_engine_world();
    SceneObject& o = w->create_object("w");
    Waiter& c = o.add_component<Waiter>();
    std::vector<double>* seen = &c.woke;
    c.start_task(c.wait_twice(0.02f));
    w->destroy(o);
    test::pump(*w, 1);
    // The component is gone; had the task resumed it would have written into freed memory (ASan catches it).
    test::pump(*w, 5);
    (void)seen;
    SUCCEED();
}
