/*
 * Steps the members of a MultiWorld one at a time, counts the allocations of each step, and keeps
 * the counts of those steps in which the member's characters held still. A census before and after
 * the step decides that, together with the result of the same member's previous frame. With
 * find_sites on, an allocation hook writes raw call stacks to the log that active_log points to
 * during the step. The stacks are turned into names only after the step, when the naming's own
 * allocations can no longer enter the count. Equal sites are merged as they come and sorted at the
 * end.
 */
#include "support/room_census.h"

#include "support/allocation_counter.h"

#include "combat/player_controller.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace test
{

namespace
{

constexpr int stack_depth = 24;
// 16384 stacks for one member step. Allocations beyond that still count in the totals but get no
// site.
constexpr std::size_t most_stacks = 1 << 14;

struct Stack
{
    int depth = 0;
    std::array<void*, stack_depth> frames{};
};

/// The stacks of one member step's allocations, written from inside the allocator: room made beforehand, and
/// the hook has nowhere else to find it.
struct StackLog
{
    std::vector<Stack> stacks;
    std::size_t used = 0;
    bool inside = false;
};
// The hook takes no arguments, so it finds its log here. Set only while a member's step runs with
// find_sites on.
StackLog* active_log = nullptr;

void record_stack()
{
    // A full log drops the stack rather than growing, since growing would allocate from inside the
    // allocator.
    StackLog* log = active_log;
    // backtrace() may allocate on its first call; that one is not recorded again.
    if (!log || log->inside || log->used == log->stacks.size())
        return;
    log->inside = true;
    Stack& s = log->stacks[log->used++];
    s.depth = backtrace(s.frames.data(), stack_depth);
    log->inside = false;
}

struct Frame
{
    std::string name;
    /// In one of Bullet's libraries.
    bool bullet = false;
};

Frame frame_at(void* address)
{
    Dl_info info{};
    // An address in no loaded object gives an empty name, which is_plumbing() then skips.
    if (!dladdr(address, &info))
        return {};
    std::string_view file = info.dli_fname ? info.dli_fname : "";
    Frame out;
    out.bullet = file.find("libBullet") != std::string_view::npos || file.find("libLinearMath") != std::string_view::npos;
    // Without a symbol the library's file name stands in, in brackets. is_plumbing() skips such a
    // frame, but its bullet flag still reaches site_of().
    if (!info.dli_sname)
    {
        out.name = "[" + std::string(file) + "]";
        return out;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    // Demangling fails for a plain C name such as malloc, and the raw symbol is kept. The
    // demangled buffer comes from malloc, hence the free(), which accepts null.
    out.name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    return out;
}

bool is_physics(const Frame& f)
{
    return f.bullet || f.name.starts_with("platform::PhysicsWorld") || f.name.starts_with("platform::physics::");
}

/// The allocator's own frames and the standard library's say nothing of who asked.
bool is_plumbing(std::string_view name)
{
    return name.empty() || name.starts_with("operator new") || name.starts_with("std::") || name == "malloc" ||
           name == "calloc" || name == "realloc" || name.starts_with("test::") || name.starts_with("[");
}

/// The site of one stack: its innermost named frames that are not plumbing; physics when the first of them is.
AllocationSite site_of(const Stack& s)
{
    AllocationSite out;
    int named = 0;
    // Frame 0 is the hook itself.
    bool in_bullet = false;
    for (int i = 1; i < s.depth && named < 6; ++i)
    {
        Frame f = frame_at(s.frames[std::size_t(i)]);
        // A local function of Bullet's has no exported name, but its library says whose it is.
        in_bullet = in_bullet || (named == 0 && f.bullet);
        if (is_plumbing(f.name))
            continue;
        // The innermost named frame alone decides. If a nameless Bullet frame was passed on the
        // way to it, the site is physics even when that name is the game's.
        if (named == 0)
            out.physics = in_bullet || is_physics(f);
        // Reads from the inside out: "a < b < c" means c called b and b called a. Names are cut to
        // 100 characters, so long ones that differ only later fall together.
        out.calls += (named ? " < " : "") + f.name.substr(0, 100);
        ++named;
    }
    return out;
}

void add_sites(const StackLog& log, SteadyCount& count)
{
    for (std::size_t i = 0; i < log.used; ++i)
    {
        AllocationSite s = site_of(log.stacks[i]);
        if (s.physics)
            ++count.physics_allocations;
        // The joined text is the identity of a site, so two stacks that differ only in skipped
        // frames or in frames past the sixth name add to one entry.
        auto same = std::find_if(count.sites.begin(), count.sites.end(),
                                 [&](const AllocationSite& e) { return e.calls == s.calls; });
        if (same != count.sites.end())
            ++same->allocations;
        else
            count.sites.push_back({std::move(s.calls), 1, s.physics});
    }
}

} // namespace

Census census(MultiWorld& room, std::size_t member)
{
    std::vector<game::player_controller*> all;
    room.world(member).find_components(all, true);
    Census out;
    out.reserve(all.size());
    for (auto* pc : all)
        out.emplace_back(pc->handle().value(), pc->is_dead);
    // Sorted by identity so that two censuses compare equal whatever order the components were
    // found in, and so that the death check can search by halves.
    std::sort(out.begin(), out.end());
    return out;
}

SteadyCount measure_steady_frames(MultiWorld& room, int frames, float dt, const SteadyOptions& options)
{
    room.record_heard(false);
    SteadyCount count;
    // Sized once, so the room must keep its members during the measure. Starting at false lets the
    // very first frame count as steady.
    std::vector<bool> changed_last(room.size(), false);
    StackLog log;
    if (options.find_sites)
    {
        // All the room the hook will need is made here, before any step is counted.
        log.stacks.resize(most_stacks);
        void* warm[4];
        (void)backtrace(warm, 4);
    }
    for (int f = 0; f < frames; ++f)
    {
        for (std::size_t i = 0; i < room.size(); ++i)
        {
            platform::World& w = room.world(i);
            Census before = census(room, i);
            w.input().begin_frame();
            log.used = 0;
            if (options.find_sites)
            {
                active_log = &log;
                set_allocation_hook(record_stack);
            }
            // Read after the census and the input's new frame, and again right after the step, so
            // that only the step's own allocations lie between the two readings.
            long a0 = allocation_count();
            w.step(dt);
            long allocs = allocation_count() - a0;
            // The hook goes before the second census, which allocates too.
            set_allocation_hook(nullptr);
            active_log = nullptr;
            Census after = census(room, i);
            for (const auto& [id, dead] : after)
            {
                // {id, false} sorts before {id, true}, so the search lands on the character
                // whichever state it had. With {7, false} before and {7, true} after, one death is
                // counted; a character first seen already dead adds none.
                auto was = std::lower_bound(before.begin(), before.end(), std::pair{id, false});
                if (dead && was != before.end() && was->first == id && !was->second)
                    ++count.deaths;
            }
            const bool changed = after != before;
            // A spawn in frame 10 rules out frames 10 and 11; frame 12 is steady again if nothing
            // changed in 11. The flag is stored before the skip below so that the next frame sees
            // it.
            const bool steady = !changed && !changed_last[i];
            changed_last[i] = changed;
            if (!steady)
                continue;
            ++count.steady_frames;
            count.allocations += allocs;
            if (allocs > 0)
            {
                ++count.allocating_frames;
                if (count.first.size() < options.keep_first)
                    count.first.push_back({f, i, allocs});
                // Without find_sites the log is empty and this adds nothing.
                add_sites(log, count);
            }
        }
        // Delivery waits until every member has stepped, so no member receives in this frame what
        // an earlier one sent in it.
        room.network().advance(dt);
        room.network().pump();
    }
    std::sort(count.sites.begin(), count.sites.end(),
              [](const AllocationSite& a, const AllocationSite& b) { return a.allocations > b.allocations; });
    return count;
}

} // namespace test
