// Islands of the navigation mesh and its surface triangles, read straight out of the Detour tile.
#include "surface.h"

#include <DetourNavMesh.h>

#include <algorithm>

namespace platform::detail
{

namespace
{

constexpr std::uint32_t no_island = 0xffffffffu;

Vec3 vec_at(const float* p) { return {p[0], p[1], p[2]}; }

} // namespace

NavSurface NavSurface::from_tile(const dtMeshTile& tile)
{
    NavSurface s;
    const int poly_count = tile.header->polyCount;
    s.island_of_poly_.assign(static_cast<std::size_t>(poly_count), no_island);

    // Within one tile every walkable neighbour is an internal edge, so the edge table is the whole graph.
    std::uint32_t islands = 0;
    std::vector<int> stack;
    for (int start = 0; start < poly_count; ++start)
    {
        if (s.island_of_poly_[start] != no_island || tile.polys[start].getType() != DT_POLYTYPE_GROUND)
            continue;
        s.island_of_poly_[start] = islands;
        stack.push_back(start);
        while (!stack.empty())
        {
            const dtPoly& poly = tile.polys[stack.back()];
            stack.pop_back();
            for (int j = 0; j < poly.vertCount; ++j)
            {
                unsigned short nei = poly.neis[j];
                if (nei == 0 || (nei & DT_EXT_LINK))
                    continue;
                int other = nei - 1;
                if (s.island_of_poly_[other] == no_island)
                {
                    s.island_of_poly_[other] = islands;
                    stack.push_back(other);
                }
            }
        }
        ++islands;
    }

    std::vector<std::vector<SurfaceTriangle>> by_island(islands);
    for (int i = 0; i < poly_count; ++i)
    {
        const dtPoly& poly = tile.polys[i];
        if (poly.getType() != DT_POLYTYPE_GROUND)
            continue;
        const dtPolyDetail& pd = tile.detailMeshes[i];
        // Detail indices below the polygon's vertex count name polygon corners; the rest are extra height samples.
        auto corner = [&](unsigned char k) {
            if (k < poly.vertCount)
                return vec_at(&tile.verts[poly.verts[k] * 3]);
            return vec_at(&tile.detailVerts[(pd.vertBase + k - poly.vertCount) * 3]);
        };
        for (int j = 0; j < pd.triCount; ++j)
        {
            const unsigned char* t = &tile.detailTris[(pd.triBase + j) * 4];
            by_island[s.island_of_poly_[i]].push_back({corner(t[0]), corner(t[1]), corner(t[2])});
        }
    }

    double total = 0;
    for (const auto& tris : by_island)
    {
        s.island_first_.push_back(static_cast<std::uint32_t>(s.triangles_.size()));
        for (const SurfaceTriangle& t : tris)
        {
            total += 0.5 * double(length(cross(t.b - t.a, t.c - t.a)));
            s.triangles_.push_back(t);
            s.cumulative_area_.push_back(total);
        }
    }
    s.island_first_.push_back(static_cast<std::uint32_t>(s.triangles_.size()));
    return s;
}

std::optional<Vec3> NavSurface::sample(std::uint32_t first, std::uint32_t last, float pick, float u, float v) const
{
    if (first >= last || last > triangles_.size())
        return std::nullopt;
    double before = first > 0 ? cumulative_area_[first - 1] : 0.0;
    double target = before + double(pick) * (cumulative_area_[last - 1] - before);
    auto it = std::upper_bound(cumulative_area_.begin() + first, cumulative_area_.begin() + last, target);
    auto index = std::min<std::size_t>(static_cast<std::size_t>(it - cumulative_area_.begin()), last - 1);
    const SurfaceTriangle& t = triangles_[index];
    // Folding the far half of the unit square back keeps (u, v) uniform over the triangle.
    if (u + v > 1.0f)
    {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    return t.a + (t.b - t.a) * u + (t.c - t.a) * v;
}

} // namespace platform::detail
