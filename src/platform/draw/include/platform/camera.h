// The camera: where the view is, how it projects the world onto the screen, and rays back from screen points.
#pragma once

#include "platform/base.h"
#include "base/math.h"

namespace platform
{

/// Where a world point lands on the screen.
struct ScreenPoint
{
    /// Pixels, origin at the bottom left of the viewport (y up). Meaningful only when `in_front`.
    Vec2 screen;
    /// Distance in metres along the camera's forward axis; negative behind the camera.
    float depth = 0;
    /// True when the point is in front of the camera's near plane.
    bool in_front = false;
};

/// A half-line in world space; `direction` has unit length.
struct Ray
{
    Vec3 origin;
    Vec3 direction = Vec3::forward();
};

/// A perspective camera. Its local +z looks into the screen, +x points right and +y up, as with every other
/// rotation in the engine (Quat::look_rotation), so a level reads the same on screen as in the level data.
struct Camera
{
    /// The camera's position, metres.
    Vec3 position;
    /// The camera's orientation; identity looks along world +z.
    Quat rotation;
    /// Vertical field of view in degrees, clamped to [1, 179] when used.
    float fov_y_degrees = 60;
    /// Near and far clip distances in metres (near > 0, far > near; bad values are corrected when used).
    float near_z = 0.1f;
    float far_z = 500;
    /// The viewport in pixels; a zero or negative size counts as one pixel so nothing divides by zero.
    Vec2 viewport{1280, 720};

    /// Width over height of the viewport, never zero or infinite.
    [[nodiscard]] float aspect() const;
    /// The camera's unit axes in world space: into the screen, to the right of it and up it.
    [[nodiscard]] Vec3 forward() const { return rotate(rotation, Vec3::forward()); }
    [[nodiscard]] Vec3 right() const { return rotate(rotation, Vec3::right()); }
    [[nodiscard]] Vec3 up() const { return rotate(rotation, Vec3::up()); }

    /// World to OpenGL eye space (x right, y up, looking down -z).
    [[nodiscard]] Mat4 view() const;
    /// Eye space to OpenGL clip space.
    [[nodiscard]] Mat4 projection() const;
    /// World to clip space.
    [[nodiscard]] Mat4 view_projection() const { return projection() * view(); }

    /// Projects a world point onto the viewport.
    [[nodiscard]] ScreenPoint world_to_screen(Vec3 world) const;
    /// The ray from the near plane through a screen point (pixels, bottom-left origin) into the world.
    [[nodiscard]] Ray screen_ray(Vec2 screen) const;
};

} // namespace platform
