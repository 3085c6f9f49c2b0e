// Timed tasks: C++20 coroutines started on a component and resumed by its World between frames.
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace platform
{

class TaskScheduler;

/// The return type of a timed task: `Task fade() { ...; co_await wait_seconds(0.04f); ... }`.
/// Start it with `component.start_task(fade())`; it runs at once up to its first wait, then is resumed in the
/// timed-task phase of a frame. A task never resumes after its component is destroyed or its tasks stopped.
class [[nodiscard]] Task
{
public:
    struct promise_type
    {
        TaskScheduler* scheduler = nullptr;
        /// Scaled time at which the task wants to resume, or a negative value for "next frame".
        double wake_time = -1;
        unsigned long long wake_frame = 0;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other)
        {
            if (h_)
                h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task()
    {
        if (h_)
            h_.destroy();
    }

    /// Hands the coroutine over to a scheduler; the Task is empty afterwards.
    Handle release() { return std::exchange(h_, {}); }

private:
    explicit Task(Handle h) : h_(h) {}
    Handle h_;
};

/// Awaitable that resumes the task once `seconds` of scaled game time have passed.
struct WaitSeconds
{
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

/// Awaitable that resumes the task in the timed-task phase of the next frame.
struct NextFrame
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

[[nodiscard]] inline WaitSeconds wait_seconds(float seconds) { return {double(seconds)}; }
[[nodiscard]] inline NextFrame next_frame() { return {}; }

} // namespace platform
