// Turning a build input into the bytes of one Detour tile, through Recast's voxel pipeline.
#pragma once

#include "platform/base.h"
#include "base/log.h"
#include "platform/nav.h"
#include "base/result.h"

#include <DetourAlloc.h>

#include <memory>

namespace platform::detail
{

struct DetourFree
{
    void operator()(unsigned char* p) const { dtFree(p); }
};

/// One tile as made by dtCreateNavMeshData, ready for dtNavMesh::init.
struct TileData
{
    std::unique_ptr<unsigned char, DetourFree> bytes;
    int size = 0;
    int grid_width = 0;
    int grid_depth = 0;
};

/// Checks `input` and runs the pipeline; every refusal is an Error naming the field or stage at fault.
[[nodiscard]] Result<TileData> build_tile_data(const NavBuildInput& input, Log& log);

} // namespace platform::detail
