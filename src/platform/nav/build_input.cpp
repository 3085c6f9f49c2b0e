// Filling a navigation build input with triangles and boxes.
#include "platform/nav.h"

#include <array>
#include <cmath>
#include <utility>

namespace platform
{

void NavBuildInput::add_triangle(Vec3 a, Vec3 b, Vec3 c)
{
    auto first = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c});
    indices.insert(indices.end(), {first, first + 1, first + 2});
}

void NavBuildInput::add_box(Vec3 centre, Vec3 half_extents, Quat rotation)
{
    const float h[3] = {std::abs(half_extents.x), std::abs(half_extents.y), std::abs(half_extents.z)};
    rotation = normalized(rotation);
    solid_boxes.push_back({centre, {h[0], h[1], h[2]}, rotation});
    // Corner i of the unit cube is on the + side of axis k when bit k of i is set.
    auto local_corner = [](int i) {
        return Vec3{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
    };
    auto first = static_cast<std::uint32_t>(vertices.size());
    for (int i = 0; i < 8; ++i)
    {
        Vec3 c = local_corner(i);
        vertices.push_back(centre + rotate(rotation, {c.x * h[0], c.y * h[1], c.z * h[2]}));
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        int u = (axis + 1) % 3;
        int v = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side)
        {
            int base = side << axis;
            // Walk the face's corners in a cycle over the two other axes, then fix the winding so it faces out.
            std::array<int, 4> quad = {base, base | (1 << u), base | (1 << u) | (1 << v), base | (1 << v)};
            Vec3 outward{};
            (axis == 0 ? outward.x : axis == 1 ? outward.y : outward.z) = side ? 1.0f : -1.0f;
            Vec3 p0 = local_corner(quad[0]);
            Vec3 normal = cross(local_corner(quad[1]) - p0, local_corner(quad[2]) - p0);
            if (dot(normal, outward) < 0)
                std::swap(quad[1], quad[3]);
            auto at = [&](int k) { return first + static_cast<std::uint32_t>(quad[k]); };
            indices.insert(indices.end(), {at(0), at(1), at(2), at(0), at(2), at(3)});
        }
    }
}

} // namespace platform
