// Checking a build input, then voxelising it with Recast and packing the polygons into one Detour tile.
#include "recast_build.h"

#include "box_fill.h"

#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace platform::detail
{

namespace
{

// Anything wider than this many cells needs a coarser cell size; at 0.2 m that is a 400 m level, and the
// heightfield's column table alone would pass 32 MB.
constexpr int max_grid_side = 2048;
// Recast stores span heights in 13 bits and the clearance above a span in 8.
constexpr int max_grid_height = (1 << 13) - 1;
constexpr int max_clearance_cells = 255;
// A centimetre is far finer than any level needs, and keeps every metre-to-cell conversion well inside an int.
constexpr float min_cell_m = 0.01f;

// Usual Recast values for human-sized agents. Regions smaller than 8 x 8 cells that touch nothing else are dropped
// (crate tops after erosion); regions under 20 x 20 cells merge into a neighbour to keep the polygon count down.
constexpr int min_region_cells = 8 * 8;
constexpr int merge_region_cells = 20 * 20;
// In metres, so build_tile_data divides it by the cell size: cells of 0.25 m give 48. Cells wider
// than 12 m would truncate to 0, which Recast takes as no limit on edge length.
constexpr float max_edge_length_m = 12.0f;
// Counted in cells, so a traced outline may stray further in metres when the grid is coarser:
// 0.325 m at 0.25 m cells.
constexpr float max_simplification_error_cells = 1.3f;
constexpr int verts_per_poly = 6;
constexpr float detail_sample_cells = 6.0f;
constexpr float detail_max_error_cells = 1.0f;

// Set on each walkable polygon. NavMesh's filter includes 0xffff and excludes nothing, so any
// non-zero value would pass, while a polygon left at 0 is invisible to every query.
constexpr unsigned short walk_flag = 1;

const char* const where = "navigation";

// Forwards Recast's own lines to our log and keeps its last complaint, which is usually the reason for a failure.
class RecastLog : public rcContext
{
public:
    // The base constructor's argument switches on both logging and timers, so the timers are
    // turned off again here. The Log is held by reference and must outlive this object.
    explicit RecastLog(Log& log) : rcContext(true), log_(log) { enableTimer(false); }

    [[nodiscard]] const std::string& last_complaint() const { return last_complaint_; }

protected:
    void doLog(const rcLogCategory category, const char* msg, const int len) override
    {
        // A negative length would turn into a huge size_t, so it is clamped to an empty line
        // first.
        std::string_view line(msg, static_cast<std::size_t>(len > 0 ? len : 0));
        if (category == RC_LOG_PROGRESS)
        {
            log_.debug("nav", line);
            return;
        }
        // Copied because the text belongs to the caller and stage_failed reads it after the Recast
        // call has returned. Warnings and errors both land here, each replacing the one before.
        last_complaint_ = std::string(line);
        // A failure also comes back as our own Error, so Recast's line is only a warning.
        log_.warning("nav", line);
    }

private:
    Log& log_;
    std::string last_complaint_;
};

// Recast objects must go back through Recast's own free functions. With these deleters in a
// unique_ptr, each early return in build_tile_data releases whatever stages are already built.
struct HeightfieldFree
{
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactFree
{
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContoursFree
{
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshFree
{
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailFree
{
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};

// `path` names the input field at fault and stays empty when a pipeline stage failed rather than
// one field.
Error refuse(std::string path, std::string message)
{
    return Error{where, std::move(path), std::move(message)};
}

Error stage_failed(const char* stage, const RecastLog& ctx)
{
    std::string message = std::string(stage) + " failed";
    if (!ctx.last_complaint().empty())
        message += ": " + ctx.last_complaint();
    return refuse("", message);
}

// NaN and infinities fail the isfinite test, so callers need no separate check for them.
bool finite_at_least(float v, float low) { return std::isfinite(v) && v >= low; }

// Agent and resolution values, each with the field it came from.
std::optional<Error> check_settings(const NavBuildInput& in)
{
    struct Check
    {
        const char* field;
        bool ok;
        const char* rule;
    };
    // All rows are evaluated up front, but the loop reports the first that fails, so row order
    // decides which field is named when several are bad.
    const Check checks[] = {
        {"agent_radius", finite_at_least(in.agent_radius, 0.0f), "must be a finite number >= 0"},
        {"agent_height", std::isfinite(in.agent_height) && in.agent_height > 0, "must be a finite number > 0"},
        {"agent_max_climb", finite_at_least(in.agent_max_climb, 0.0f), "must be a finite number >= 0"},
        {"agent_max_slope_deg", finite_at_least(in.agent_max_slope_deg, 0.0f) && in.agent_max_slope_deg < 90.0f,
         "must be in [0, 90)"},
        {"cell_size", finite_at_least(in.cell_size, min_cell_m), "must be a finite number >= 0.01"},
        {"cell_height", finite_at_least(in.cell_height, min_cell_m), "must be a finite number >= 0.01"},
    };
    for (const Check& c : checks)
        if (!c.ok)
            return refuse(c.field, c.rule);
    // Runs after the table, which has already ruled out a zero or tiny cell_height as divisor. A
    // height of 1.9 m over 0.25 m cells is 7.6, rounded up to 8 and accepted; 0.5 m gives 2 and is
    // refused.
    double clearance = std::ceil(double(in.agent_height) / in.cell_height);
    if (clearance < 3 || clearance > max_clearance_cells)
        return refuse("agent_height", format("%.2f m is %.0f cells of %.3f m; it must span 3 to %d cells",
                                             double(in.agent_height), clearance, double(in.cell_height),
                                             max_clearance_cells));
    if (std::floor(double(in.agent_max_climb) / in.cell_height) > max_clearance_cells)
        return refuse("agent_max_climb", format("must be at most %d cells of cell_height", max_clearance_cells));
    // Tested in double before build_tile_data casts the same quotient to int, since casting an
    // out-of-range float is undefined.
    if (std::ceil(double(in.agent_radius) / in.cell_size) > max_grid_side)
        return refuse("agent_radius", "is wider than the whole grid");
    return std::nullopt;
}

// Later code relies on these checks without repeating them: the bounds loop indexes vertices
// directly, and the triangle count is a plain division by 3.
std::optional<Error> check_geometry(const NavBuildInput& in)
{
    if (in.indices.empty())
        return refuse("indices", "there are no triangles to build from");
    if (in.indices.size() % 3 != 0)
        return refuse("indices", format("%zu indices do not make whole triangles", in.indices.size()));
    // Recast takes int counts, and each vertex becomes three floats, hence the division by 3.
    if (in.vertices.size() > INT_MAX / 3 || in.indices.size() > INT_MAX)
        return refuse("vertices", "too many vertices or triangles");
    for (std::size_t i = 0; i < in.vertices.size(); ++i)
        if (!is_finite(in.vertices[i]))
            return refuse(format("vertices[%zu]", i), "is not finite");
    // Indices are unsigned, so only the upper end needs testing. An empty vertex list is caught
    // here too, as every index is then past the end.
    for (std::size_t i = 0; i < in.indices.size(); ++i)
        if (in.indices[i] >= in.vertices.size())
            return refuse(format("indices[%zu]", i),
                          format("%u is past the last of %zu vertices", in.indices[i], in.vertices.size()));
    for (std::size_t i = 0; i < in.solid_boxes.size(); ++i)
    {
        const NavBox& b = in.solid_boxes[i];
        if (!is_finite(b.centre) || !is_finite(b.half_extents) || !is_finite(b.rotation))
            return refuse(format("solid_boxes[%zu]", i), "is not finite");
    }
    return std::nullopt;
}

} // namespace

// Each stage reads what the previous one produced, so their order is fixed: triangles and boxes
// become voxel spans, then open floor cells, regions, contours, polygons and finally one packed
// tile. The first failure returns at once.
Result<TileData> build_tile_data(const NavBuildInput& in, Log& log)
{
    if (auto e = check_settings(in))
        return *e;
    if (auto e = check_geometry(in))
        return *e;

    // Only referenced vertices count towards the bounds, so stray ones cannot blow up the grid.
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    // The inverted start lets the first vertex set both corners. check_geometry guarantees at
    // least one triangle, so both end up finite.
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    for (std::uint32_t i : in.indices)
    {
        Vec3 v = in.vertices[i];
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    // Must come before rcCalcGridSize, which converts the extents to int. Subtracting in double
    // also keeps two far-apart floats from overflowing. A 300 m level at 0.25 m cells is 1200
    // across and passes.
    double across = std::max(double(hi.x) - lo.x, double(hi.z) - lo.z) / in.cell_size;
    if (across > max_grid_side)
        return refuse("cell_size", format("the level is %.1f x %.1f m, more than %d cells of %.3f m across",
                                          double(hi.x) - lo.x, double(hi.z) - lo.z, max_grid_side,
                                          double(in.cell_size)));
    // Leaves the largest clearance free above the geometry: 8191 - 255 = 7936 cells, or 1984 m at
    // 0.25 m each.
    if ((double(hi.y) - lo.y) / in.cell_height > max_grid_height - max_clearance_cells)
        return refuse("cell_height", format("the level is %.1f m tall, too many cells of %.3f m",
                                            double(hi.y) - lo.y, double(in.cell_height)));

    rcConfig cfg{};
    cfg.cs = in.cell_size;
    cfg.ch = in.cell_height;
    cfg.walkableSlopeAngle = in.agent_max_slope_deg;
    // Rounding always goes against the agent, so the grid never grants more than was asked for.
    // With 0.25 m cells both ways, a height of 1.9 m becomes 8 cells, a climb of 0.6 m becomes 2
    // and a radius of 0.6 m becomes 3.
    cfg.walkableHeight = static_cast<int>(std::ceil(in.agent_height / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(in.agent_max_climb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(in.agent_radius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(max_edge_length_m / cfg.cs);
    cfg.maxSimplificationError = max_simplification_error_cells;
    cfg.minRegionArea = min_region_cells;
    cfg.mergeRegionArea = merge_region_cells;
    cfg.maxVertsPerPoly = verts_per_poly;
    cfg.detailSampleDist = detail_sample_cells * cfg.cs;
    cfg.detailSampleMaxError = detail_max_error_cells * cfg.ch;
    const float bmin[3] = {lo.x, lo.y, lo.z};
    const float bmax[3] = {hi.x, hi.y, hi.z};
    rcVcopy(cfg.bmin, bmin);
    rcVcopy(cfg.bmax, bmax);
    // Here cfg.height is the grid's depth along z, not its vertical size. Recast rounds to the
    // nearest cell, so a strip 0.1 m wide on 0.25 m cells gets a width of 0 and is refused below.
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    if (cfg.width < 1 || cfg.height < 1)
        return refuse("vertices", "the triangles have no horizontal extent: nothing to walk on");

    // Unreferenced vertices are copied as well, since dropping them would shift the indices.
    std::vector<float> verts;
    verts.reserve(in.vertices.size() * 3);
    for (Vec3 v : in.vertices)
        verts.insert(verts.end(), {v.x, v.y, v.z});
    // The conversion to int cannot overflow: each index is below the vertex count, which is at
    // most INT_MAX / 3.
    std::vector<int> tris(in.indices.begin(), in.indices.end());
    const int nv = static_cast<int>(in.vertices.size());
    const int nt = static_cast<int>(tris.size() / 3);

    RecastLog ctx(log);

    std::unique_ptr<rcHeightfield, HeightfieldFree> solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return stage_failed("creating the heightfield", ctx);
    // Unwalkable triangles still rasterise as solid: they are the walls, undersides and ceilings.
    std::vector<unsigned char> areas(static_cast<std::size_t>(nt), RC_NULL_AREA);
    // Only triangles within the slope limit are changed, so the rest keep the null area they were
    // filled with.
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, tris.data(), nt, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *solid, cfg.walkableClimb))
        return stage_failed("rasterising the triangles", ctx);
    // Boxes go into the same heightfield before filtering, so the filters and the erosion treat
    // them like triangles. They do not widen the grid, whose bounds come from the triangles alone.
    for (const NavBox& box : in.solid_boxes)
        if (!fill_box(ctx, *solid, box, cfg.walkableClimb))
            return stage_failed("filling solid boxes", ctx);

    // This filter can turn spans walkable again, so it runs before the two that reject ledges and
    // low ceilings; run last, it could undo their work.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, CompactFree> compact(rcAllocCompactHeightfield());
    if (!compact || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *compact))
        return stage_failed("compacting the heightfield", ctx);
    // No later stage reads the spans, so their memory is returned before the next allocations.
    solid.reset();
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *compact))
        return stage_failed("eroding by the agent radius", ctx);
    // Watershed regions give the fewest long thin polygons, which keeps straight paths tidy.
    if (!rcBuildDistanceField(&ctx, *compact))
        return stage_failed("building the distance field", ctx);
    // The border is 0 because a single tile has no neighbours to overlap. The region limits are
    // cell counts: at 0.25 m cells, 64 cells cover 4 square metres and 400 cover 25.
    if (!rcBuildRegions(&ctx, *compact, 0, cfg.minRegionArea, cfg.mergeRegionArea))
        return stage_failed("building regions", ctx);

    std::unique_ptr<rcContourSet, ContoursFree> contours(rcAllocContourSet());
    if (!contours ||
        !rcBuildContours(&ctx, *compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours))
        return stage_failed("tracing contours", ctx);
    std::unique_ptr<rcPolyMesh, PolyMeshFree> polys(rcAllocPolyMesh());
    if (!polys || !rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *polys))
        return stage_failed("building polygons", ctx);
    // Recast counts an empty mesh as success, so it is turned into an error here, with a reason
    // the level's author can act on.
    if (polys->npolys == 0)
        return refuse("", "no walkable surface: no floor faces up, or none is wide and high enough for the agent");
    std::unique_ptr<rcPolyMeshDetail, DetailFree> detail(rcAllocPolyMeshDetail());
    if (!detail ||
        !rcBuildPolyMeshDetail(&ctx, *polys, *compact, cfg.detailSampleDist, cfg.detailSampleMaxError, *detail))
        return stage_failed("building the height detail", ctx);

    // Recast leaves the flags for the caller to fill. This has to happen before packing, which
    // copies them into the tile.
    for (int i = 0; i < polys->npolys; ++i)
        polys->flags[i] = polys->areas[i] == RC_WALKABLE_AREA ? walk_flag : 0;

    // Zeroed, so the tile has no off-mesh connections and sits at grid position 0, 0. The pointers
    // only borrow from `polys` and `detail`, which must live until dtCreateNavMeshData has copied
    // them.
    dtNavMeshCreateParams params{};
    params.verts = polys->verts;
    params.vertCount = polys->nverts;
    params.polys = polys->polys;
    params.polyAreas = polys->areas;
    params.polyFlags = polys->flags;
    params.polyCount = polys->npolys;
    params.nvp = polys->nvp;
    params.detailMeshes = detail->meshes;
    params.detailVerts = detail->verts;
    params.detailVertsCount = detail->nverts;
    params.detailTris = detail->tris;
    params.detailTriCount = detail->ntris;
    // These three are in metres as the caller gave them, unlike the rounded cell counts in cfg.
    params.walkableHeight = in.agent_height;
    params.walkableRadius = in.agent_radius;
    params.walkableClimb = in.agent_max_climb;
    rcVcopy(params.bmin, polys->bmin);
    rcVcopy(params.bmax, polys->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    // The tree lets box queries, such as the one behind NavMesh::Impl::snap, skip most polygons
    // instead of testing each one.
    params.buildBvTree = true;

    unsigned char* bytes = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &bytes, &size))
        return refuse("", format("packing %d polygons with %d vertices into a tile failed (too many vertices?)",
                                 polys->npolys, polys->nverts));
    TileData tile;
    // From here the tile owns the block and frees it with dtFree, until NavMesh::build hands it to
    // the Detour mesh and releases it.
    tile.bytes.reset(bytes);
    tile.size = size;
    tile.grid_width = cfg.width;
    tile.grid_depth = cfg.height;
    return tile;
}

} // namespace platform::detail
