// shot_tracers: the pooled streaks of hit-scan rays, flying from the muzzle to where the ray ended.
#include "combat/shot_tracers.h"

#include "platform/dump.h"
#include "platform/render_components.h"
#include "platform/world.h"

#include <algorithm>
#include <string>

namespace game
{

using namespace platform;

void shot_tracers::on_create()
{
    World& w = world();
    w.keep_across_scenes(object());
    int n = std::clamp(pool_size, 1, 256);
    streaks_.resize(std::size_t(n));
    for (int i = 0; i < n; ++i)
    {
        SceneObject& o = w.create_object("tracer" + std::to_string(i), &object());
        auto& l = o.add_component<LineRenderer>();
        l.use_points = true;
        l.width = width;
        l.color = color;
        o.set_active(false);
        streaks_[std::size_t(i)].line = l;
    }
}

void shot_tracers::Fire(Vec3 from, Vec3 to)
{
    if (streaks_.empty())
        return;
    Vec3 d = to - from;
    float dist = platform::length(d);
    if (!(dist > 0.05f) || !is_finite(d))
        return;
    Streak& s = streaks_[next_];
    next_ = (next_ + 1) % streaks_.size();
    s.from = from;
    s.dir = d / dist;
    s.dist = dist;
    s.age = 0;
    s.live = true;
    s.fresh = true;
    ++fired_;
    if (LineRenderer* l = s.line.get())
        l->object().set_active(true);
    place(s);
}

void shot_tracers::on_frame()
{
    float dt = world().time().delta();
    for (Streak& s : streaks_)
    {
        if (!s.live)
            continue;
        // Fired earlier in this frame: its first picture is at the muzzle, however long the frame.
        if (s.fresh)
        {
            s.fresh = false;
            continue;
        }
        s.age += dt;
        // Done once its tail has reached the end of the ray.
        if (s.age * speed - length >= s.dist)
        {
            s.live = false;
            if (LineRenderer* l = s.line.get())
                l->object().set_active(false);
            continue;
        }
        place(s);
    }
}

void shot_tracers::place(Streak& s)
{
    LineRenderer* l = s.line.get();
    if (!l)
        return;
    float head = std::min(s.dist, s.age * speed + 0.5f * length);
    float tail = std::clamp(head - length, 0.0f, s.dist);
    l->from = s.from + s.dir * tail;
    l->to = s.from + s.dir * head;
    // Bright as it leaves the muzzle, fading as it runs out.
    float travelled = s.dist + length > 0 ? std::clamp(s.age * speed / (s.dist + length), 0.0f, 1.0f) : 1.0f;
    l->color = color;
    l->color.a = color.a * (1 - 0.6f * travelled);
}

int shot_tracers::live() const
{
    return int(std::count_if(streaks_.begin(), streaks_.end(), [](const Streak& s) { return s.live; }));
}

void shot_tracers::dump_state(DumpWriter& out) const
{
    out.field("live", live());
    out.field("fired", fired_);
}

} // namespace game
