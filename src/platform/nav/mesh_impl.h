// What a built NavMesh holds: the Detour mesh and query, the walk filter and the surface tables.
#pragma once

#include "surface.h"
#include "platform/nav.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <memory>
#include <optional>
#include <vector>

namespace platform
{

namespace detail
{

struct DetourMeshFree
{
    void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
};
struct DetourQueryFree
{
    void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
};

/// A mesh polygon and a point on it.
struct PolySnap
{
    dtPolyRef ref = 0;
    Vec3 point;
};

} // namespace detail

struct NavMesh::Impl
{
    /// The mesh polygon nearest to `p` under nearest_point's rules, with the point on it.
    [[nodiscard]] std::optional<detail::PolySnap> snap(Vec3 p, float radius) const;
    [[nodiscard]] const dtMeshTile& tile() const { return *static_cast<const dtNavMesh&>(*mesh).getTile(0); }
    [[nodiscard]] std::uint32_t poly_index(dtPolyRef ref) const { return mesh->decodePolyIdPoly(ref); }

    // Declared before the query, which points into it, so the query goes first.
    std::unique_ptr<dtNavMesh, detail::DetourMeshFree> mesh;
    std::unique_ptr<dtNavMeshQuery, detail::DetourQueryFree> query;
    dtQueryFilter filter;
    float agent_height = 0;
    int poly_count = 0;
    detail::NavSurface surface;
    // Reused by every find_path so a query allocates only its result.
    std::vector<dtPolyRef> path_scratch;
    std::vector<float> corner_scratch;
};

} // namespace platform
