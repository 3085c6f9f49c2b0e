// The pace of the frames: how much game time each one covers and when the next one starts.
#pragma once

#include <chrono>

namespace game
{

class FramePacer
{
public:
    /// `real_time`: game time follows the clock and frames start `period` apart; otherwise every frame is a
    /// sixtieth of a second, run back to back.
    FramePacer(bool real_time, std::chrono::microseconds period);

    /// The game time the frame about to run covers. The first frame, and every frame when not in real time, is a
    /// sixtieth of a second; after that it is the clock's time since the last call, capped so that a stall (a
    /// dragged window, a slow first frame while shaders compile) does not throw the physics a huge step.
    float next_dt();

    /// In real time, sleeps until the next frame is due: `period` after the last one, or a sixtieth of a second
    /// when `idle` (headless or minimised). After a stall the pace starts again from now rather than racing to
    /// catch up.
    void wait(bool idle);

private:
    bool real_time_;
    std::chrono::microseconds period_;
    bool first_ = true;
    std::chrono::steady_clock::time_point last_;
    std::chrono::steady_clock::time_point next_frame_;
};

} // namespace game
