// The small vocabulary that scene and interface components share with the renderer: screen rectangles, text
// alignment and the built-in mesh shapes.
#pragma once

#include "platform/base.h"
#include "base/math.h"

#include <cstdint>
#include <string_view>

namespace platform
{

/// A rectangle in pixels: (x, y) is its bottom-left corner, y grows upwards.
struct Rect
{
    float x = 0, y = 0, w = 0, h = 0;

    /// The right and top edges; contains() includes the left and bottom edges only, so tiled rectangles share no
    /// point.
    [[nodiscard]] float right() const { return x + w; }
    [[nodiscard]] float top() const { return y + h; }
    [[nodiscard]] bool contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    friend constexpr bool operator==(Rect, Rect) = default;
};

/// Where lines sit across the layout's width.
enum class TextAlign : std::uint8_t
{
    left,
    center,
    right,
};

/// Where the block of lines sits in a taller rectangle.
enum class VerticalAlign : std::uint8_t
{
    top,
    middle,
    bottom,
};

/// The built-in shapes. Sizes follow the usual editor primitives: box 1 m, sphere 1 m across, capsule and cylinder
/// 1 m across and 2 m tall along y, plane 10 x 10 m facing +y, ramp a 1 m wedge rising towards +z.
enum class MeshKind : std::uint8_t
{
    box,
    capsule,
    sphere,
    cylinder,
    plane,
    ramp,
    count_,
};

/// The kind for a name such as "box" or "capsule"; MeshKind::count_ when there is none.
[[nodiscard]] MeshKind mesh_kind_from_name(std::string_view name);
/// The name of `kind`; "none" for MeshKind::count_.
[[nodiscard]] std::string_view mesh_kind_name(MeshKind kind);

} // namespace platform
