// Camera projection both ways: world to screen and screen to world ray.
#include "platform/camera.h"

namespace platform
{

namespace
{

// Turns a camera's raw settings into a view matrix, a projection matrix and the two conversions
// between world points and viewport pixels. lens_of corrects the settings on each call, and
// aspect, projection, world_to_screen and screen_ray start from its result, so they agree on field
// of view, near plane and viewport size.
struct Lens
{
    float tan_half_fov;
    float near_z;
    float far_z;
    Vec2 viewport;
};

Lens lens_of(const Camera& c)
{
    float fov = std::clamp(std::isfinite(c.fov_y_degrees) ? c.fov_y_degrees : 60.0f, 1.0f, 179.0f);
    float near_z = std::isfinite(c.near_z) ? std::max(c.near_z, 1e-4f) : 0.1f;
    float far_z = std::isfinite(c.far_z) ? std::max(c.far_z, near_z + 1e-3f) : near_z + 500.0f;
    Vec2 vp{std::max(c.viewport.x, 1.0f), std::max(c.viewport.y, 1.0f)};
    if (!std::isfinite(vp.x) || !std::isfinite(vp.y))
        vp = {1, 1};
    return {std::tan(fov * 0.5f * deg_to_rad), near_z, far_z, vp};
}

} // namespace

float Camera::aspect() const
{
    Lens l = lens_of(*this);
    return l.viewport.x / l.viewport.y;
}

Mat4 Camera::view() const
{
    Quat q = normalized(rotation);
    Vec3 r = rotate(q, Vec3::right());
    Vec3 u = rotate(q, Vec3::up());
    Vec3 f = rotate(q, Vec3::forward());
    // Rows right, up and -forward: our +z-forward camera becomes OpenGL's -z-forward eye space.
    Mat4 m;
    // A rotation's inverse is its transpose, so the axes fill the rows of this column-major
    // matrix; the last column moves the camera's position to the origin.
    m.m[0] = r.x, m.m[4] = r.y, m.m[8] = r.z, m.m[12] = -dot(r, position);
    m.m[1] = u.x, m.m[5] = u.y, m.m[9] = u.z, m.m[13] = -dot(u, position);
    m.m[2] = -f.x, m.m[6] = -f.y, m.m[10] = -f.z, m.m[14] = dot(f, position);
    return m;
}

Mat4 Camera::projection() const
{
    Lens l = lens_of(*this);
    return Mat4::perspective(2.0f * std::atan(l.tan_half_fov), l.viewport.x / l.viewport.y, l.near_z, l.far_z);
}

ScreenPoint Camera::world_to_screen(Vec3 world) const
{
    Lens l = lens_of(*this);
    Quat q = normalized(rotation);
    Vec3 d = world - position;
    float x = dot(rotate(q, Vec3::right()), d);
    float y = dot(rotate(q, Vec3::up()), d);
    float depth = dot(rotate(q, Vec3::forward()), d);
    // A point level with the camera has a depth near 0. The substitute keeps the divisions finite,
    // and in_front still tests the true depth.
    float safe = std::abs(depth) > 1e-6f ? depth : 1e-6f;
    float aspect = l.viewport.x / l.viewport.y;
    float ndc_x = x / (safe * l.tan_half_fov * aspect);
    float ndc_y = y / (safe * l.tan_half_fov);
    ScreenPoint p;
    p.screen = {(ndc_x + 1.0f) * 0.5f * l.viewport.x, (ndc_y + 1.0f) * 0.5f * l.viewport.y};
    p.depth = depth;
    p.in_front = depth >= l.near_z;
    return p;
}

Ray Camera::screen_ray(Vec2 screen) const
{
    Lens l = lens_of(*this);
    Quat q = normalized(rotation);
    float aspect = l.viewport.x / l.viewport.y;
    float ndc_x = 2.0f * screen.x / l.viewport.x - 1.0f;
    float ndc_y = 2.0f * screen.y / l.viewport.y - 1.0f;
    Vec3 local{ndc_x * l.tan_half_fov * aspect, ndc_y * l.tan_half_fov, 1.0f};
    Vec3 along = rotate(q, local);
    Ray ray;
    // local has a z of 1, so near_z times along lands on the near plane. Normalizing along first
    // would leave off-centre origins short of it.
    ray.origin = position + along * l.near_z;
    ray.direction = normalized(along);
    return ray;
}

} // namespace platform
