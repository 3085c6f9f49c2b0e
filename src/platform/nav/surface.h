// The walkable surface as plain triangles grouped by island: the source of random points and of the debug view.
#pragma once

#include "platform/base.h"
#include "base/log.h"
#include "base/math.h"

#include <cstdint>
#include <optional>
#include <vector>

struct dtMeshTile;

namespace platform::detail
{

struct SurfaceTriangle
{
    Vec3 a, b, c;
};

class NavSurface
{
public:
    /// Floods the tile's polygon links into islands and lifts every detail triangle out of it.
    static NavSurface from_tile(const dtMeshTile& tile);

    [[nodiscard]] int island_count() const { return static_cast<int>(island_first_.size()) - 1; }
    [[nodiscard]] std::uint32_t island_of(std::uint32_t poly) const
    {
        ARENA_ASSERT(poly < island_of_poly_.size(), "polygon index outside the tile");
        return island_of_poly_[poly];
    }
    [[nodiscard]] const std::vector<SurfaceTriangle>& triangles() const { return triangles_; }
    /// Triangles [first, last) of `island`.
    [[nodiscard]] std::uint32_t first_of(std::uint32_t island) const { return island_first_[island]; }
    [[nodiscard]] std::uint32_t end_of(std::uint32_t island) const { return island_first_[island + 1]; }

    /// A point spread evenly by area over triangles [first, last), chosen by three numbers in [0, 1).
    /// None when the range is empty.
    [[nodiscard]] std::optional<Vec3> sample(std::uint32_t first, std::uint32_t last, float pick, float u,
                                             float v) const;

private:
    std::vector<std::uint32_t> island_of_poly_;
    std::vector<SurfaceTriangle> triangles_;
    // Running total of triangle areas, in the order of triangles_.
    std::vector<double> cumulative_area_;
    // island_first_[i] is the first triangle of island i; one extra entry closes the last island.
    std::vector<std::uint32_t> island_first_;
};

} // namespace platform::detail
