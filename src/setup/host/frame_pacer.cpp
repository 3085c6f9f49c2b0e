// Frame times from the clock and the sleep between frames.
#include "setup/host/frame_pacer.h"

#include <algorithm>
#include <thread>

namespace game
{

namespace
{

constexpr float fixed_dt = 1.0f / 60.0f;
constexpr float max_dt = 0.1f;
constexpr std::chrono::microseconds idle_period{16667};
// Behind by more than this, the pacer forgets the frames it missed.
constexpr std::chrono::milliseconds max_lag{250};

} // namespace

FramePacer::FramePacer(bool real_time, std::chrono::microseconds period)
    : real_time_(real_time), period_(period), last_(std::chrono::steady_clock::now()), next_frame_(last_)
{
}

float FramePacer::next_dt()
{
    if (!real_time_)
        return fixed_dt;
    auto now = std::chrono::steady_clock::now();
    float dt = first_ ? fixed_dt : std::min(std::chrono::duration<float>(now - last_).count(), max_dt);
    first_ = false;
    last_ = now;
    return dt;
}

void FramePacer::wait(bool idle)
{
    if (!real_time_)
        return;
    next_frame_ += idle ? idle_period : period_;
    auto now = std::chrono::steady_clock::now();
    if (next_frame_ > now)
        std::this_thread::sleep_until(next_frame_);
    else if (now - next_frame_ > max_lag)
        next_frame_ = now;
}

} // namespace game
