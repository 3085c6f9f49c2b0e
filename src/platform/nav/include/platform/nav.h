// Navigation mesh: built once from a level's triangles, then asked for nearest points, paths and random points.
#pragma once

#include "platform/base.h"
#include "base/log.h"
#include "base/math.h"
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform
{

/// A box in world space: centre, half extents along its own axes, then its rotation.
struct NavBox
{
    Vec3 centre;
    Vec3 half_extents;
    Quat rotation;
};

/// What a navigation mesh is built from: a world-space triangle soup (metres, +y up) and the agent it is made for.
/// A triangle faces the way cross(b - a, c - a) points. Every triangle blocks the agent; only those facing up
/// within `agent_max_slope_deg` can be walked on. Triangles are thin shells: a closed mesh taller than the agent
/// has a walkable floor inside it (an island nobody can reach) unless it is also listed in `solid_boxes`.
/// The bounds of the mesh are those of the triangles.
struct NavBuildInput
{
    /// Appends one triangle, facing the way cross(b - a, c - a) points.
    void add_triangle(Vec3 a, Vec3 b, Vec3 c);
    /// Appends the 12 triangles of a box, all facing outwards (its top can be walked on, its sides and bottom
    /// block), and the box to `solid_boxes` so nothing is found inside it.
    void add_box(Vec3 centre, Vec3 half_extents, Quat rotation = Quat::identity());
    /// Number of whole triangles in `indices`.
    [[nodiscard]] std::size_t triangle_count() const { return indices.size() / 3; }

    std::vector<Vec3> vertices;
    /// Three per triangle, each an index into `vertices`.
    std::vector<std::uint32_t> indices;
    /// Volumes filled as solid on top of the triangles; they add no walkable surface and do not widen the bounds.
    std::vector<NavBox> solid_boxes;

    /// Distance the agent keeps from walls and edges, metres [>= 0]; voxel rounding may add up to one cell.
    float agent_radius = 0.4f;
    /// Clearance the agent needs above the floor, metres [> 0].
    float agent_height = 1.8f;
    /// Highest ledge or step the agent walks up or down, metres [>= 0].
    float agent_max_climb = 0.4f;
    /// Steepest walkable floor, degrees [0, 90).
    float agent_max_slope_deg = 45.0f;
    /// Horizontal resolution of the build, metres [>= 0.01]; finer is slower and closer to the geometry.
    float cell_size = 0.2f;
    /// Vertical resolution of the build, metres [>= 0.01].
    float cell_height = 0.1f;
};

/// A walkable route, as a straight line through turning corners.
struct NavPath
{
    /// Start (the start point on the mesh), every turning corner, then the end (the goal on the mesh).
    /// Empty when there is no route.
    std::vector<Vec3> corners;
    /// True when `corners` ends at the goal. A goal off the mesh or on an island the start cannot walk to gives
    /// empty `corners` and false: there are no partial routes.
    bool reached_goal = false;
};

/// Receives the mesh's shape for a debug view; headless builds simply never call NavMesh::draw_debug.
class NavDebugDraw
{
public:
    virtual ~NavDebugDraw() = default;
    /// One triangle of the walkable surface, coloured by island.
    virtual void triangle(Vec3 a, Vec3 b, Vec3 c, Color color) = 0;
    /// One polygon edge: dark on the mesh's border, light between two polygons.
    virtual void line(Vec3 a, Vec3 b, Color color) = 0;
};

/// The walkable surface of one level and the queries on it. Move-only; owns its Detour mesh and query objects.
/// A default-constructed or moved-from NavMesh is not ready and answers every query with none or an empty path.
/// Points it returns lie on the mesh, which may sit up to one cell_height above the floor it was built from.
/// Queries reuse one search buffer: call them from one thread at a time.
class NavMesh
{
public:
    /// Horizontal distance, metres, within which find_path looks for the mesh under its start and goal.
    static constexpr float default_path_reach = 1.0f;

    NavMesh();
    ~NavMesh();
    NavMesh(NavMesh&& other) noexcept;
    NavMesh& operator=(NavMesh&& other) noexcept;

    /// Builds the mesh. An input with no triangles, a bad index, a non-finite vertex, agent values out of range, a
    /// level too large for the cell size, or no walkable surface at all gives an Error saying which; never a crash.
    /// Writes one info line about the result (and Recast's warnings) to `log`, which is not kept.
    [[nodiscard]] static Result<NavMesh> build(const NavBuildInput& input, Log& log);

    /// True once built.
    [[nodiscard]] bool is_ready() const { return impl_ != nullptr; }

    /// The nearest point on the mesh whose horizontal distance from `p` is at most `radius` metres and whose height
    /// is within max(radius, agent height) of `p`'s. None when nothing is that close, or `p` or `radius` is bad.
    [[nodiscard]] std::optional<Vec3> nearest_point(Vec3 p, float radius) const;

    /// The shortest walkable route from `a` to `b`. Each end is first moved onto the mesh as nearest_point(p, reach)
    /// does; if either has no mesh within reach, or the two lie on islands not joined by walkable ground, the path
    /// is empty. The first corner is `a` on the mesh and the last is `b` on the mesh; a single corner when those two
    /// are the same point.
    [[nodiscard]] NavPath find_path(Vec3 a, Vec3 b, float reach = default_path_reach) const;
    /// find_path into a path kept by the caller, whose corner list keeps its storage: a bot that changes its
    /// destination again and again allocates only when a route has more corners than any before.
    void find_path_into(Vec3 a, Vec3 b, NavPath& out, float reach = default_path_reach) const;

    /// A point on the mesh, uniformly spread over its walkable area; the same seed on the same mesh gives the same
    /// point. None only when not ready.
    [[nodiscard]] std::optional<Vec3> random_point(std::uint64_t seed) const;

    /// Like random_point, but only on ground walkable from `from` (moved onto the mesh as find_path moves its start,
    /// with default_path_reach). None when `from` has no mesh within reach.
    [[nodiscard]] std::optional<Vec3> random_reachable_point(Vec3 from, std::uint64_t seed) const;

    /// Number of convex polygons in the mesh; 0 when not ready.
    [[nodiscard]] int polygon_count() const;
    /// Number of separate walkable islands (ground an agent cannot walk between); 0 when not ready.
    [[nodiscard]] int island_count() const;

    /// Sends every surface triangle and polygon edge to `draw`; nothing when not ready.
    void draw_debug(NavDebugDraw& draw) const;

private:
    struct Impl;
    explicit NavMesh(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace platform
