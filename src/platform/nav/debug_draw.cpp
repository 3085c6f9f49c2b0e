// Sending the navigation mesh's triangles and polygon edges to a debug drawer.
#include "platform/nav.h"

#include "mesh_impl.h"

#include <array>

namespace platform
{

namespace
{

// Neighbouring islands get clearly different hues; past six they repeat, which is fine for a debug view.
constexpr std::array<Color, 6> island_colours = {{
    {0.20f, 0.60f, 0.90f, 0.45f},
    {0.95f, 0.60f, 0.20f, 0.45f},
    {0.35f, 0.80f, 0.35f, 0.45f},
    {0.85f, 0.35f, 0.75f, 0.45f},
    {0.90f, 0.85f, 0.25f, 0.45f},
    {0.30f, 0.85f, 0.80f, 0.45f},
}};
constexpr Color border_colour{0.05f, 0.10f, 0.20f, 0.9f};
constexpr Color inner_edge_colour{0.60f, 0.75f, 0.90f, 0.5f};

} // namespace

void NavMesh::draw_debug(NavDebugDraw& draw) const
{
    if (!impl_)
        return;
    const auto& surface = impl_->surface;
    const auto& triangles = surface.triangles();
    for (int island = 0; island < surface.island_count(); ++island)
    {
        auto i = static_cast<std::uint32_t>(island);
        Color colour = island_colours[i % island_colours.size()];
        for (std::uint32_t t = surface.first_of(i); t < surface.end_of(i); ++t)
            draw.triangle(triangles[t].a, triangles[t].b, triangles[t].c, colour);
    }

    const dtMeshTile& tile = impl_->tile();
    auto vertex = [&](unsigned short v) {
        return Vec3{tile.verts[v * 3], tile.verts[v * 3 + 1], tile.verts[v * 3 + 2]};
    };
    for (int p = 0; p < tile.header->polyCount; ++p)
    {
        const dtPoly& poly = tile.polys[p];
        if (poly.getType() != DT_POLYTYPE_GROUND)
            continue;
        for (int j = 0; j < poly.vertCount; ++j)
        {
            unsigned short nei = poly.neis[j];
            // An inner edge is shared by two polygons; draw it once, from the lower-numbered side.
            if (nei != 0 && nei - 1 < p)
                continue;
            Vec3 a = vertex(poly.verts[j]);
            Vec3 b = vertex(poly.verts[(j + 1) % poly.vertCount]);
            draw.line(a, b, nei == 0 ? border_colour : inner_edge_colour);
        }
    }
}

} // namespace platform
