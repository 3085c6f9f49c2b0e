// Generated meshes: the primitive shapes every level and character is built from.
#pragma once

#include "platform/base.h"
#include "base/math.h"
#include "platform/draw_types.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform
{

/// Triangles with one normal per vertex. Each triangle winds so that cross(b - a, c - a) points out of the shape.
struct MeshData
{
    /// Metres, one per vertex.
    std::vector<Vec3> positions;
    /// Unit length, one per vertex.
    std::vector<Vec3> normals;
    /// Three per triangle, each below positions.size().
    std::vector<std::uint32_t> indices;

    [[nodiscard]] std::size_t triangle_count() const { return indices.size() / 3; }
};

/// A box centred on the origin with edge lengths `size`.
[[nodiscard]] MeshData make_box(Vec3 size = Vec3::one());
/// A UV sphere centred on the origin; `segments` around (>= 3) and `rings` pole to pole (>= 2).
[[nodiscard]] MeshData make_sphere(float radius = 0.5f, int segments = 18, int rings = 10);
/// A capsule along y centred on the origin; `height` is the full length tip to tip (at least 2 * radius).
[[nodiscard]] MeshData make_capsule(float radius = 0.5f, float height = 2.0f, int segments = 18, int rings = 8);
/// A closed cylinder along y centred on the origin.
[[nodiscard]] MeshData make_cylinder(float radius = 0.5f, float height = 2.0f, int segments = 18);
/// A one-sided rectangle in the xz plane facing +y, centred on the origin.
[[nodiscard]] MeshData make_plane(float size_x = 10.0f, float size_z = 10.0f);
/// A closed wedge in the box of `size` centred on the origin: its floor is the bottom face, its slope rises from
/// the bottom front edge (-z) to the top back edge (+z).
[[nodiscard]] MeshData make_ramp(Vec3 size = Vec3::one());
/// The built-in shape of `kind` at its default size; empty for MeshKind::count_.
[[nodiscard]] MeshData make_mesh(MeshKind kind);

} // namespace platform
