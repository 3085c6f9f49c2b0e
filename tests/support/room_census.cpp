#include "support/room_census.h"

#include "support/allocation_counter.h"

#include "combat/player_controller.h"

#include <algorithm>

namespace test
{

Census census(MultiWorld& room, std::size_t member)
{
    std::vector<game::player_controller*> all;
    room.world(member).find_components(all, true);
    Census out;
    out.reserve(all.size());
    for (auto* pc : all)
        out.emplace_back(pc->handle().value(), pc->is_dead);
    std::sort(out.begin(), out.end());
    return out;
}

SteadyCount measure_steady_frames(MultiWorld& room, int frames, float dt, std::size_t keep_first)
{
    room.record_heard(false);
    SteadyCount count;
    std::vector<bool> changed_last(room.size(), false);
    for (int f = 0; f < frames; ++f)
    {
        for (std::size_t i = 0; i < room.size(); ++i)
        {
            platform::World& w = room.world(i);
            Census before = census(room, i);
            w.input().begin_frame();
            long a0 = allocation_count();
            w.step(dt);
            long allocs = allocation_count() - a0;
            Census after = census(room, i);
            for (const auto& [id, dead] : after)
            {
                auto was = std::lower_bound(before.begin(), before.end(), std::pair{id, false});
                if (dead && was != before.end() && was->first == id && !was->second)
                    ++count.deaths;
            }
            const bool changed = after != before;
            const bool steady = !changed && !changed_last[i];
            changed_last[i] = changed;
            if (!steady)
                continue;
            ++count.steady_frames;
            count.allocations += allocs;
            if (allocs > 0)
            {
                ++count.allocating_frames;
                if (count.first.size() < keep_first)
                    count.first.push_back({f, i, allocs});
            }
        }
        room.network().advance(dt);
        room.network().pump();
    }
    return count;
}

} // namespace test
