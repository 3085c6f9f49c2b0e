// The World's list of suspended timed tasks, resumed in the timed-task phase of each frame.
#pragma once

#include "platform/ref.h"
#include "platform/task.h"

#include <vector>

namespace platform
{

class Clock;

class TaskScheduler
{
public:
    explicit TaskScheduler(const Clock& clock) : clock_(clock) {}
    ~TaskScheduler();

    /// Runs the task up to its first wait and keeps it for `owner` (if it did not finish at once).
    void start(Handle owner, Task task);
    /// Stops every task of `owner`; a task that is running right now is destroyed when it next waits.
    void stop_all(Handle owner);
    /// Resumes the tasks that are due; tasks started meanwhile wait for the next call.
    void resume_due();
    [[nodiscard]] std::size_t count(Handle owner) const;
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

    [[nodiscard]] double now() const;
    [[nodiscard]] unsigned long long frame() const;

private:
    struct Entry
    {
        Handle owner;
        Task::Handle coroutine;
    };
    void run(Entry& e);

    const Clock& clock_;
    std::vector<Entry> entries_;
    Task::Handle running_;
    Handle running_owner_;
    bool running_stopped_ = false;
};

} // namespace platform
