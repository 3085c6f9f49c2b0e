// Building a NavMesh from its input and answering nearest-point, path and random-point queries on it.
#include "platform/nav.h"

#include "mesh_impl.h"
#include "recast_build.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform
{

namespace
{

// Detour's node pool holds at most this many nodes.
constexpr int max_search_nodes = 65535;

void to_floats(Vec3 v, float* out)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Keeps the candidate polygon whose closest point lies within the query's cylinder and nearest to its centre.
// Detour's own nearest-polygon search ranks candidates from the whole query box, whose corners reach past the
// radius, and may then pick a point we would have to reject while a valid one exists.
class NearestInCylinder : public dtPolyQuery
{
public:
    NearestInCylinder(const dtNavMeshQuery& query, Vec3 centre, float radius, float vertical)
        : query_(query), centre_(centre), radius_sq_(radius * radius), vertical_(vertical)
    {
    }

    void process(const dtMeshTile*, dtPoly**, dtPolyRef* refs, int count) override
    {
        float c[3];
        to_floats(centre_, c);
        for (int i = 0; i < count; ++i)
        {
            float p[3];
            if (dtStatusFailed(query_.closestPointOnPoly(refs[i], c, p, nullptr)))
                continue;
            Vec3 d = Vec3{p[0], p[1], p[2]} - centre_;
            // A hair of slack so a point exactly on the rim is not lost to rounding.
            if (d.x * d.x + d.z * d.z > radius_sq_ * 1.0001f + 1e-8f || std::abs(d.y) > vertical_)
                continue;
            float score = dot(d, d);
            if (score < best_score_)
            {
                best_score_ = score;
                best_ = {refs[i], {p[0], p[1], p[2]}};
            }
        }
    }

    [[nodiscard]] std::optional<detail::PolySnap> best() const
    {
        if (best_.ref == 0)
            return std::nullopt;
        return best_;
    }

private:
    const dtNavMeshQuery& query_;
    Vec3 centre_;
    float radius_sq_;
    float vertical_;
    float best_score_ = std::numeric_limits<float>::infinity();
    detail::PolySnap best_;
};

// splitmix64: turns any seed, even 0, 1, 2..., into well spread bits.
std::uint64_t mix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

float unit_float(std::uint64_t& state) { return static_cast<float>(mix(state) >> 40) * 0x1.0p-24f; }

} // namespace

std::optional<detail::PolySnap> NavMesh::Impl::snap(Vec3 p, float radius) const
{
    if (!is_finite(p) || !std::isfinite(radius) || radius < 0)
        return std::nullopt;
    float vertical = std::max(radius, agent_height);
    float centre[3];
    float extents[3] = {radius, vertical, radius};
    to_floats(p, centre);
    NearestInCylinder nearest(*query, p, radius, vertical);
    if (dtStatusFailed(query->queryPolygons(centre, extents, &filter, &nearest)))
        return std::nullopt;
    return nearest.best();
}

NavMesh::NavMesh() = default;
NavMesh::~NavMesh() = default;
NavMesh::NavMesh(NavMesh&& other) noexcept = default;
NavMesh& NavMesh::operator=(NavMesh&& other) noexcept = default;
NavMesh::NavMesh(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<NavMesh> NavMesh::build(const NavBuildInput& input, Log& log)
{
    auto data = detail::build_tile_data(input, log);
    if (!data)
        return data.error();

    auto impl = std::make_unique<Impl>();
    impl->mesh.reset(dtAllocNavMesh());
    impl->query.reset(dtAllocNavMeshQuery());
    if (!impl->mesh || !impl->query)
        return Error{"navigation", "", "out of memory for the Detour mesh"};
    if (dtStatusFailed(impl->mesh->init(data->bytes.get(), data->size, DT_TILE_FREE_DATA)))
        return Error{"navigation", "", "Detour refused the built tile"};
    // The mesh frees the tile from here on.
    static_cast<void>(data->bytes.release());

    const dtMeshTile& tile = impl->tile();
    impl->poly_count = tile.header->polyCount;
    // One node per polygon is all an A* search over one tile can need, so a search never runs out halfway.
    int nodes = std::clamp(impl->poly_count, 16, max_search_nodes);
    if (dtStatusFailed(impl->query->init(impl->mesh.get(), nodes)))
        return Error{"navigation", "", "Detour could not set up its query"};
    impl->filter.setIncludeFlags(0xffff);
    impl->filter.setExcludeFlags(0);
    impl->agent_height = input.agent_height;
    impl->surface = detail::NavSurface::from_tile(tile);
    impl->path_scratch.resize(static_cast<std::size_t>(impl->poly_count));
    // A straight path has at most a corner per corridor polygon and its two ends: room for the longest one now.
    impl->corner_scratch.resize((static_cast<std::size_t>(impl->poly_count) + 2) * 3);

    log.debug("nav", format("navigation mesh: %d polygons in %d islands, %d x %d cells, %d bytes", impl->poly_count,
                           impl->surface.island_count(), data->grid_width, data->grid_depth, data->size));
    return NavMesh(std::move(impl));
}

std::optional<Vec3> NavMesh::nearest_point(Vec3 p, float radius) const
{
    if (!impl_)
        return std::nullopt;
    auto s = impl_->snap(p, radius);
    if (!s)
        return std::nullopt;
    return s->point;
}

NavPath NavMesh::find_path(Vec3 a, Vec3 b, float reach) const
{
    NavPath out;
    find_path_into(a, b, out, reach);
    return out;
}

void NavMesh::find_path_into(Vec3 a, Vec3 b, NavPath& out, float reach) const
{
    out.corners.clear();
    out.reached_goal = false;
    if (!impl_)
        return;
    auto start = impl_->snap(a, reach);
    auto goal = impl_->snap(b, reach);
    if (!start || !goal)
        return;
    const auto& surface = impl_->surface;
    // Islands are known from the build, so an unreachable goal costs nothing instead of a flood of the start's island.
    if (surface.island_of(impl_->poly_index(start->ref)) != surface.island_of(impl_->poly_index(goal->ref)))
        return;

    float sp[3];
    float gp[3];
    to_floats(start->point, sp);
    to_floats(goal->point, gp);
    auto& corridor = impl_->path_scratch;
    int corridor_size = 0;
    dtStatus status = impl_->query->findPath(start->ref, goal->ref, sp, gp, &impl_->filter, corridor.data(),
                                             &corridor_size, impl_->poly_count);
    if (dtStatusFailed(status) || corridor_size == 0 || corridor[corridor_size - 1] != goal->ref)
        return;

    // A straight path adds at most one corner per portal between corridor polygons, plus its two ends.
    const int max_corners = corridor_size + 2;
    auto& points = impl_->corner_scratch;
    points.resize(static_cast<std::size_t>(max_corners) * 3);
    int corner_count = 0;
    status = impl_->query->findStraightPath(sp, gp, corridor.data(), corridor_size, points.data(), nullptr, nullptr,
                                            &corner_count, max_corners);
    if (dtStatusFailed(status) || corner_count == 0)
        return;
    // A kept path takes room for the longest path once, rather than growing with each longer one.
    if (const std::size_t longest = static_cast<std::size_t>(impl_->poly_count) + 2; out.corners.capacity() < longest)
        out.corners.reserve(longest);
    out.corners.resize(static_cast<std::size_t>(corner_count));
    for (int i = 0; i < corner_count; ++i)
        out.corners[std::size_t(i)] = {points[i * 3], points[i * 3 + 1], points[i * 3 + 2]};
    out.reached_goal = true;
}

std::optional<Vec3> NavMesh::random_point(std::uint64_t seed) const
{
    if (!impl_)
        return std::nullopt;
    float pick = unit_float(seed);
    float u = unit_float(seed);
    float v = unit_float(seed);
    auto end = static_cast<std::uint32_t>(impl_->surface.triangles().size());
    return impl_->surface.sample(0, end, pick, u, v);
}

std::optional<Vec3> NavMesh::random_reachable_point(Vec3 from, std::uint64_t seed) const
{
    if (!impl_)
        return std::nullopt;
    auto start = impl_->snap(from, default_path_reach);
    if (!start)
        return std::nullopt;
    std::uint32_t island = impl_->surface.island_of(impl_->poly_index(start->ref));
    float pick = unit_float(seed);
    float u = unit_float(seed);
    float v = unit_float(seed);
    return impl_->surface.sample(impl_->surface.first_of(island), impl_->surface.end_of(island), pick, u, v);
}

int NavMesh::polygon_count() const { return impl_ ? impl_->poly_count : 0; }

int NavMesh::island_count() const { return impl_ ? impl_->surface.island_count() : 0; }

} // namespace platform
