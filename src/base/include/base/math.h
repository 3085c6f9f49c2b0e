// Small vector, quaternion and colour types shared by every piece of the engine layer.
#pragma once

#include <algorithm>
#include <cmath>

namespace base
{

struct Vec2
{
    float x = 0, y = 0;

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend constexpr bool operator==(Vec2 a, Vec2 b) = default;
};

struct Vec3
{
    float x = 0, y = 0, z = 0;

    constexpr Vec3& operator+=(Vec3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vec3& operator-=(Vec3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    friend constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr Vec3 operator*(float s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    friend constexpr bool operator==(Vec3 a, Vec3 b) = default;

    static constexpr Vec3 zero() { return {0, 0, 0}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
};

[[nodiscard]] constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
[[nodiscard]] constexpr Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
[[nodiscard]] inline float length(Vec3 v) { return std::sqrt(dot(v, v)); }
[[nodiscard]] inline float distance(Vec3 a, Vec3 b) { return length(a - b); }
/// The unit vector along v; the zero vector stays zero.
[[nodiscard]] inline Vec3 normalized(Vec3 v)
{
    float l = length(v);
    return l > 1e-12f ? v / l : Vec3{};
}
[[nodiscard]] constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
[[nodiscard]] inline bool is_finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

/// Rotation quaternion (x, y, z, w); the default is the identity.
struct Quat
{
    float x = 0, y = 0, z = 0, w = 1;

    friend constexpr bool operator==(Quat a, Quat b) = default;
    static constexpr Quat identity() { return {0, 0, 0, 1}; }

    /// Rotation of `radians` about the unit `axis`.
    static Quat angle_axis(float radians, Vec3 axis)
    {
        float s = std::sin(radians * 0.5f);
        return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f)};
    }
    /// Rotation from Euler angles in degrees, applied z, then x, then y.
    static Quat euler(float x_deg, float y_deg, float z_deg);
    /// Rotation whose forward (+z) looks along `forward`, keeping `up` as near up as it can.
    static Quat look_rotation(Vec3 forward, Vec3 up = Vec3::up());
};

[[nodiscard]] constexpr Quat operator*(Quat a, Quat b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
[[nodiscard]] constexpr Quat conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
[[nodiscard]] constexpr float dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
/// The unit quaternion along q; a (near) zero quaternion becomes the identity.
[[nodiscard]] inline Quat normalized(Quat q)
{
    float l = std::sqrt(dot(q, q));
    if (!(l > 1e-12f))
        return Quat::identity();
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}
[[nodiscard]] constexpr Vec3 rotate(Quat q, Vec3 v)
{
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}
[[nodiscard]] inline bool is_finite(Quat q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
/// Normalised linear interpolation along the shorter arc; t is clamped to [0, 1].
[[nodiscard]] Quat nlerp(Quat a, Quat b, float t);
/// Spherical interpolation along the shorter arc; t is clamped to [0, 1].
[[nodiscard]] Quat slerp(Quat a, Quat b, float t);
/// Euler angles in degrees (x, y, z), inverse of Quat::euler.
[[nodiscard]] Vec3 euler_angles(Quat q);

/// Colour with components in [0, 1].
struct Color
{
    float r = 1, g = 1, b = 1, a = 1;
    friend constexpr bool operator==(Color, Color) = default;
};

/// Column-major 4x4 matrix for transforms and projections.
struct Mat4
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Mat4 trs(Vec3 t, Quat r, Vec3 s);
    static Mat4 perspective(float fov_y_radians, float aspect, float near_z, float far_z);
    static Mat4 orthographic(float left, float right, float bottom, float top, float near_z, float far_z);
    static Mat4 look_at(Vec3 eye, Vec3 target, Vec3 up);
    [[nodiscard]] Vec3 transform_point(Vec3 p) const;
    [[nodiscard]] Mat4 inverse() const;
    friend Mat4 operator*(const Mat4& a, const Mat4& b);
};

[[nodiscard]] constexpr float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
constexpr float deg_to_rad = 3.14159265358979323846f / 180.0f;
constexpr float rad_to_deg = 180.0f / 3.14159265358979323846f;

} // namespace base
