// Filling boxes into a Recast heightfield as solid columns, so their insides are never taken for floor.
#pragma once

#include "platform/nav.h"

struct rcHeightfield;
class rcContext;

namespace platform::detail
{

/// Adds, for every cell whose centre column passes through `box`, one unwalkable span from where the column
/// enters the box to where it leaves, clipped to the heightfield. False when Recast runs out of span memory.
[[nodiscard]] bool fill_box(rcContext& ctx, rcHeightfield& hf, const NavBox& box, int merge_threshold);

} // namespace platform::detail
