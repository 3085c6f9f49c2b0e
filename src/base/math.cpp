// Quaternion and matrix operations that are too long to sit inline in math.h.
#include "base/math.h"

namespace base
{

// The rightmost factor acts first: a vector turns about z, then x, then y. euler_angles undoes
// exactly this order, so the two must change together.
Quat Quat::euler(float x_deg, float y_deg, float z_deg)
{
    Quat qx = angle_axis(x_deg * deg_to_rad, Vec3::right());
    Quat qy = angle_axis(y_deg * deg_to_rad, Vec3::up());
    Quat qz = angle_axis(z_deg * deg_to_rad, Vec3::forward());
    return normalized(qy * qx * qz);
}

// Builds three perpendicular axes and converts them to a quaternion. The forward direction is kept
// exactly; up only settles the roll around it.
Quat Quat::look_rotation(Vec3 forward, Vec3 up)
{
    Vec3 f = normalized(forward);
    // A normalised direction has length 1, so anything below 0.5 means there was no direction to
    // face.
    if (length(f) < 0.5f)
        return identity();
    Vec3 r = cross(up, f);
    // With up parallel to f the cross product vanishes and gives no right axis, so the z axis
    // stands in for up. Looking straight up, f = (0, 1, 0), this yields r = (-1, 0, 0).
    if (length(r) < 1e-6f)
        r = cross(Vec3::forward(), f);
    r = normalized(r);
    // f and r are perpendicular unit vectors, so u has length 1 without normalising.
    Vec3 u = cross(f, r);
    // Rows of the rotation matrix with columns r, u, f.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float trace = m00 + m11 + m22;
    Quat q;
    // The trace equals 4w² - 1, so a positive one means |w| is above 0.5 and s, which is 4w, is a
    // sound divisor. The identity has trace 3, giving s = 4 and w = 1. The other branches divide
    // by four times x, y or z, whichever has the largest diagonal element, to keep away from a
    // division near zero.
    if (trace > 0)
    {
        float s = std::sqrt(trace + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    }
    else if (m00 > m11 && m00 > m22)
    {
        // Here s is 4x. A half turn about x has the diagonal 1, -1, -1 and trace -1, so s = 4 and
        // x = 1, where dividing by w would divide by zero.
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    }
    else if (m11 > m22)
    {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    }
    else
    {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return normalized(q);
}

Quat nlerp(Quat a, Quat b, float t)
{
    t = clamp01(t);
    // q and -q are the same rotation; flipping b when the dot product is negative makes the blend
    // take the shorter way round.
    if (dot(a, b) < 0)
        b = {-b.x, -b.y, -b.z, -b.w};
    Quat q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    float l2 = dot(q, q);
    // After the flip, unit inputs keep a squared length of at least 0.5, so the fallback to a
    // serves inputs that are themselves close to zero.
    return l2 > 1e-12f ? normalized(q) : a;
}

Quat slerp(Quat a, Quat b, float t)
{
    t = clamp01(t);
    float d = dot(a, b);
    if (d < 0)
    {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // Close to d = 1 the sine below nears zero and the division loses precision, while rounding
    // can even push d past 1, where acos gives NaN. Across so small an angle, nlerp is practically
    // the same curve.
    if (d > 0.9995f)
        return nlerp(a, b, t);
    float theta = std::acos(d);
    float s = std::sin(theta);
    // The weights give a constant turning speed: t = 0 yields 1 and 0, and halfway through a theta
    // of 90 degrees both are about 0.707.
    float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return normalized(Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

Vec3 euler_angles(Quat q)
{
    // Inverse of y * x * z order.
    float sinx = 2 * (q.w * q.x - q.y * q.z);
    // Rounding can carry the sine slightly past 1, for which asin would return NaN.
    sinx = std::clamp(sinx, -1.0f, 1.0f);
    float x = std::asin(sinx);
    float y = std::atan2(2 * (q.w * q.y + q.x * q.z), 1 - 2 * (q.x * q.x + q.y * q.y));
    float z = std::atan2(2 * (q.w * q.z + q.x * q.y), 1 - 2 * (q.x * q.x + q.z * q.z));
    // asin and atan2 never go below -180 degrees, so one added turn is enough: -30 becomes 330.
    auto wrap = [](float deg) { return deg < 0 ? deg + 360.0f : deg; };
    return {wrap(x * rad_to_deg), wrap(y * rad_to_deg), wrap(z * rad_to_deg)};
}

// Scales first, then rotates, then moves. The matrix is stored column by column: three rotated and
// scaled axes, then the translation in elements 12 to 14.
Mat4 Mat4::trs(Vec3 t, Quat r, Vec3 s)
{
    Vec3 cx = rotate(r, {s.x, 0, 0});
    Vec3 cy = rotate(r, {0, s.y, 0});
    Vec3 cz = rotate(r, {0, 0, s.z});
    Mat4 m;
    float v[16] = {cx.x, cx.y, cx.z, 0, cy.x, cy.y, cy.z, 0, cz.x, cz.y, cz.z, 0, t.x, t.y, t.z, 1};
    std::copy(v, v + 16, m.m);
    return m;
}

// Takes fov_y in radians and looks down -z; depth -n maps to -1 and depth -f to 1 after the
// division by w.
Mat4 Mat4::perspective(float fov_y, float aspect, float n, float f)
{
    Mat4 m;
    float t = 1.0f / std::tan(fov_y * 0.5f);
    // Clears the diagonal too: element 15 must be 0 here, so that w comes from element 11 alone.
    std::fill(m.m, m.m + 16, 0.0f);
    m.m[0] = t / aspect;
    m.m[5] = t;
    m.m[10] = (f + n) / (n - f);
    // Makes w equal to -z, the distance in front of the camera, so the later division shrinks what
    // is far away.
    m.m[11] = -1;
    m.m[14] = 2 * f * n / (n - f);
    return m;
}

// Maps the box to -1..1 on each axis: with l = 0 and r = 800, x = 800 becomes 2 - 1 = 1. Elements
// not set here, such as 15, rely on a default Mat4 being the identity.
Mat4 Mat4::orthographic(float l, float r, float b, float t, float n, float f)
{
    Mat4 m;
    m.m[0] = 2 / (r - l);
    m.m[5] = 2 / (t - b);
    m.m[10] = -2 / (f - n);
    m.m[12] = -(r + l) / (r - l);
    m.m[13] = -(t + b) / (t - b);
    m.m[14] = -(f + n) / (f - n);
    return m;
}

// World to view. The up vector must not be parallel to the view direction, because the side axis
// comes from their cross product.
Mat4 Mat4::look_at(Vec3 eye, Vec3 target, Vec3 up)
{
    Vec3 f = normalized(target - eye);
    Vec3 s = normalized(cross(f, up));
    Vec3 u = cross(s, f);
    Mat4 m;
    m.m[0] = s.x, m.m[4] = s.y, m.m[8] = s.z;
    m.m[1] = u.x, m.m[5] = u.y, m.m[9] = u.z;
    // The view looks down -z, so the third row is the negated forward axis, and its translation
    // below has the opposite sign to the other two.
    m.m[2] = -f.x, m.m[6] = -f.y, m.m[10] = -f.z;
    m.m[12] = -dot(s, eye);
    m.m[13] = -dot(u, eye);
    m.m[14] = dot(f, eye);
    return m;
}

Vec3 Mat4::transform_point(Vec3 p) const
{
    float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    // Affine matrices give w = 1 and skip the division; a w near zero has no finite point, so the
    // undivided coordinates are returned.
    if (std::abs(w) > 1e-12f && w != 1.0f)
        return {x / w, y / w, z / w};
    return {x, y, z};
}

// The product applies b first, then a.
Mat4 operator*(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

// Divides the transposed cofactors by the determinant, so it also handles projections, not just
// rigid transforms.
Mat4 Mat4::inverse() const
{
    const float* a = m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Reuses the cofactors already computed instead of expanding the determinant afresh.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Mat4 r;
    // A singular matrix yields a default Mat4. The limit is absolute: a uniform scale of 1e-7 has
    // determinant 1e-21 and counts as singular.
    if (std::abs(det) < 1e-20f)
        return r;
    for (int i = 0; i < 16; ++i)
        r.m[i] = inv[i] / det;
    return r;
}

} // namespace base
