// Timed tasks: scaled time, next frame, stopping, and no resumption once their component is gone.
#include "platform/world.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace platform;

namespace
{

// Sets its flag when destroyed: as a task's parameter, it shows when the task's frame went.
class EndMark
{
public:
    // A null pointer is allowed and makes a mark that reports nothing, which is also the state a
    // moved-from mark is left in.
    explicit EndMark(bool* ended) : ended_(ended) {}
    // Passing the mark into a coroutine moves it from the call's argument into the task's frame.
    // Emptying the source means the argument, destroyed when the call ends, leaves the flag alone,
    // so the flag tells of the frame's end only.
    EndMark(EndMark&& other) noexcept : ended_(std::exchange(other.ended_, nullptr)) {}
    EndMark& operator=(EndMark&&) = delete;
    ~EndMark()
    {
        if (ended_)
            *ended_ = true;
    }

private:
    bool* ended_;
};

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
    // Writes only outside the component, so a resumption after its death shows as a value, not as freed memory.
    Task note_twice(std::vector<int>& seen, EndMark, float s)
    {
        // The first value is written during start_task, before any wait, so a test can tell a task
        // that never began from one that was not resumed.
        seen.push_back(1);
        co_await wait_seconds(s);
        seen.push_back(2);
    }
    Task stop_self()
    {
        woke.push_back(1);
        // Called from inside the running task, so the body carries on to the next co_await and is
        // not resumed from there; the value 2 must never be written.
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
    // Four frames of 0.02 s reach 0.08 s, short of the 0.1 s wait; the fifth brings the time to
    // 0.1 s and wakes the task.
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
    // Frame 0 is noted inside start_task, frames 1 and 2 on resumption. The third resumption only
    // ends the loop, so the frames left over add nothing.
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
    // Both locals are declared before the World, so they are destroyed after it and any task it
    // still holds can write to them.
    std::vector<int> seen;
    bool ended = false;
    auto w = test::make_engine_world();
    SceneObject& o = w->create_object("w");
    Waiter& c = o.add_component<Waiter>();
    c.start_task(c.note_twice(seen, EndMark(&ended), 0.1f));
    ASSERT_EQ(seen, (std::vector<int>{1}));
    w->destroy(o); // takes effect at the end of the next frame, long before the wait is over
    test::pump(*w, 10, 0.02f);
    EXPECT_EQ(seen, (std::vector<int>{1})) << "its wait came due after the component had gone";
    EXPECT_TRUE(ended) << "the task goes with its component, not left waiting until the World goes";
}
