// Timed tasks: wake times in scaled seconds, stop requests and the no-resume-after-death rule.
#include "task_scheduler.h"

#include "platform/world.h"

namespace platform
{

void WaitSeconds::await_suspend(Task::Handle h) const noexcept
{
    auto& p = h.promise();
    // A wake_time of zero or more makes resume_due compare times and ignore wake_frame.
    p.wake_time = p.scheduler ? p.scheduler->now() + seconds : 0;
    p.wake_frame = 0;
}

void NextFrame::await_suspend(Task::Handle h) const noexcept
{
    auto& p = h.promise();
    // A negative wake_time makes resume_due compare frames instead. A task that waits during frame
    // 10 gets wake_frame 11, so it cannot resume again within frame 10.
    p.wake_time = -1;
    p.wake_frame = p.scheduler ? p.scheduler->frame() + 1 : 0;
}

TaskScheduler::~TaskScheduler()
{
    for (Entry& e : entries_)
        if (e.coroutine)
            e.coroutine.destroy();
}

double TaskScheduler::now() const
{
    return clock_.time();
}

unsigned long long TaskScheduler::frame() const
{
    return clock_.frame();
}

void TaskScheduler::start(Handle owner, Task task)
{
    Task::Handle h = task.release();
    if (!h)
        return;
    // Set before the first resume, because the awaiters read the clock through the promise's
    // scheduler.
    h.promise().scheduler = this;
    Entry e{owner, h};
    run(e);
    // A task that finished or was stopped during its first run is never stored.
    if (e.coroutine)
        entries_.push_back(e);
}

void TaskScheduler::run(Entry& e)
{
    // A running task may start another, which enters run() again, so the outer task's state is
    // saved here and put back after the resume.
    Task::Handle previous = running_;
    Handle previous_owner = running_owner_;
    bool previous_stopped = running_stopped_;
    running_ = e.coroutine;
    running_owner_ = e.owner;
    running_stopped_ = false;
    e.coroutine.resume();
    bool stopped = running_stopped_;
    running_ = previous;
    running_owner_ = previous_owner;
    running_stopped_ = previous_stopped;
    if (e.coroutine.done() || stopped)
    {
        e.coroutine.destroy();
        e.coroutine = {};
    }
}

void TaskScheduler::stop_all(Handle owner)
{
    // A coroutine cannot be destroyed while it executes, so the request is only noted; run()
    // destroys it once it suspends.
    if (running_ && running_owner_ == owner)
        running_stopped_ = true;
    for (Entry& e : entries_)
        if (e.owner == owner && e.coroutine && e.coroutine != running_)
        {
            e.coroutine.destroy();
            // The entry is emptied but not erased, because resume_due may be walking entries_ by
            // index; it removes the empty ones at its end.
            e.coroutine = {};
        }
}

void TaskScheduler::resume_due()
{
    double t = now();
    unsigned long long f = frame();
    // The count is fixed up front, so tasks started during this pass are first looked at in the
    // next one.
    std::size_t n = entries_.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        if (!entries_[i].coroutine)
            continue;
        auto& p = entries_[i].coroutine.promise();
        // Game time sums float frame times, so allow for their rounding (far below a frame).
        bool due = p.wake_time >= 0 ? t + 1e-5 >= p.wake_time : f >= p.wake_frame;
        if (!due)
            continue;
        Entry e = entries_[i];
        run(e);
        // run() may have appended entries (reallocating the vector), so write back by index.
        entries_[i].coroutine = e.coroutine;
    }
    std::erase_if(entries_, [](const Entry& e) { return !e.coroutine; });
}

// A task still in its first run is not counted, since start() stores it only after that run.
std::size_t TaskScheduler::count(Handle owner) const
{
    std::size_t n = 0;
    for (const Entry& e : entries_)
        if (e.owner == owner && e.coroutine)
            ++n;
    return n;
}

} // namespace platform
