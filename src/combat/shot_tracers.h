// shot_tracers: the short streaks that show where hit-scan rays went, from a pool made once, so shooting adds no
// object, no allocation and (all lines being drawn in one batch) no draw call.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

#include <vector>

namespace platform
{
class LineRenderer;
} // namespace platform

namespace game
{

/// On an object kept across scenes; the pool's lines are its children. When every streak is in flight the oldest
/// is taken for the new one.
class shot_tracers : public platform::Component
{
public:
    /// Streaks in the pool.
    int pool_size = 32;
    /// Metres per second the streak's head travels; metres of the streak's length.
    float speed = 90;
    float length = 4.0f;
    platform::Color color{1.0f, 0.88f, 0.5f, 0.9f};
    /// Metres.
    float width = 0.05f;

    void on_create() override;
    void on_frame() override;

    /// A ray went from `from` to `to` (where it hit, or its reach).
    void Fire(platform::Vec3 from, platform::Vec3 to);
    /// Streaks in flight now.
    [[nodiscard]] int live() const;
    /// Streaks fired since the start.
    [[nodiscard]] int fired() const { return fired_; }

    void dump_state(platform::DumpWriter& out) const override;

private:
    struct Streak
    {
        platform::Ref<platform::LineRenderer> line;
        platform::Vec3 from, dir;
        float dist = 0, age = 0;
        bool live = false;
        /// Fired this frame: drawn leaving the muzzle before it starts to age.
        bool fresh = false;
    };
    void place(Streak& s);

    std::vector<Streak> streaks_;
    std::size_t next_ = 0;
    int fired_ = 0;
};

} // namespace game
