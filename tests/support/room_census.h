// Which frames of a room's members are steady (no character of that member died, appeared or went), and what
// those frames allocate. The room benchmark and the whole-room allocation test count the same way.
#pragma once

#include "support/multi_world.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test
{

/// Member i's characters by identity, each with whether it is dead: a change between two frames is a death, a
/// spawn or a removal. Counts alone would miss a respawn and a death in the same frame.
using Census = std::vector<std::pair<std::uint64_t, bool>>;
[[nodiscard]] Census census(MultiWorld& room, std::size_t member);

/// One steady member frame that allocated.
struct AllocatingFrame
{
    int frame = 0;
    std::size_t member = 0;
    long allocations = 0;
};

/// Where steady frames allocated: the innermost named functions of the call, and how often.
struct AllocationSite
{
    std::string calls;
    long allocations = 0;
    /// Made in the physics library or our layer over it.
    bool physics = false;
};

struct SteadyCount
{
    long steady_frames = 0;
    long allocating_frames = 0;
    long allocations = 0;
    /// Of `allocations`, those whose site is physics (only with `find_sites`).
    long physics_allocations = 0;
    /// Characters that died during the measure, each counted on every member that saw it die.
    long deaths = 0;
    /// The first allocating frames, in order (at most `keep_first`).
    std::vector<AllocatingFrame> first;
    /// By site, most allocations first (only with `find_sites`).
    std::vector<AllocationSite> sites;
};

struct SteadyOptions
{
    std::size_t keep_first = 16;
    /// Records the call stack of each allocation in a steady frame and names its site afterwards. The program
    /// must export its symbols (ENABLE_EXPORTS) for our own functions to have names.
    bool find_sites = false;
};

/// Runs `frames` room frames as MultiWorld::frame does, one member step at a time, counting the allocations of
/// each member's step. A frame in which a character of that member died, appeared or went is not steady; nor is
/// the frame after it, since a new character starts (its joints, its first frame's set-up) then. Turns the
/// harness's own record of the events heard off, as each record copies an event.
SteadyCount measure_steady_frames(MultiWorld& room, int frames, float dt, const SteadyOptions& options = {});

} // namespace test
