// Closed-form casts against capsules, in the capsule's own frame. The sums are done in double: a ray may be
// kilometres long and the quadratic's terms then cancel to nothing in float.
#include "capsule_casts.h"

#include <algorithm>
#include <cmath>

namespace platform::physics
{

namespace
{

struct Vec
{
    double x[3];

    [[nodiscard]] double dot(const Vec& o) const { return x[0] * o.x[0] + x[1] * o.x[1] + x[2] * o.x[2]; }
};

Vec to_vec(const btVector3& v) { return {{double(v.x()), double(v.y()), double(v.z())}}; }

/// The first time in (0, 1) the ray `o + t d` meets the sphere of `radius` about the point at `end` on axis `k`,
/// the ray starting outside it.
std::optional<double> ray_end_sphere(const Vec& o, const Vec& d, int k, double end, double radius)
{
    Vec m = o;
    m.x[k] -= end;
    double a = d.dot(d);
    double b = m.dot(d);
    double c = m.dot(m) - radius * radius;
    if (b >= 0 || a == 0)
        return std::nullopt;
    double disc = b * b - a * c;
    if (disc < 0)
        return std::nullopt;
    return (-b - std::sqrt(disc)) / a;
}

/// The first time the ray `o + t d`, starting outside, meets the capsule along axis `k` reaching `half` either side
/// of the origin.
std::optional<double> first_touch(const Vec& o, const Vec& d, int k, double half, double radius)
{
    int i = (k + 1) % 3;
    int j = (k + 2) % 3;
    double a = d.x[i] * d.x[i] + d.x[j] * d.x[j];
    double b = o.x[i] * d.x[i] + o.x[j] * d.x[j];
    double c = o.x[i] * o.x[i] + o.x[j] * o.x[j] - radius * radius;
    if (a > 0)
    {
        double disc = b * b - a * c;
        // Missing the whole cylinder misses its end spheres too.
        if (disc < 0)
            return std::nullopt;
        if (c > 0)
        {
            // Outside the cylinder and going away from its axis: it is never entered.
            if (b >= 0)
                return std::nullopt;
            double t = (-b - std::sqrt(disc)) / a;
            if (std::abs(o.x[k] + t * d.x[k]) <= half)
                return t;
        }
    }
    else if (c > 0)
        return std::nullopt;
    // The cylinder is entered beyond the segment's ends, or the ray starts in it past an end, or runs along it:
    // only an end sphere can be met, and the nearer end first.
    std::optional<double> low = ray_end_sphere(o, d, k, -half, radius);
    std::optional<double> high = ray_end_sphere(o, d, k, half, radius);
    if (low && high)
        return std::min(*low, *high);
    return low ? low : high;
}

/// The squared distance from `p` to the capsule's segment along axis `k`, and the segment's nearest point.
double segment_gap2(const Vec& p, int k, double half, Vec& nearest)
{
    nearest = {{0, 0, 0}};
    nearest.x[k] = std::clamp(p.x[k], -half, half);
    Vec m{{p.x[0] - nearest.x[0], p.x[1] - nearest.x[1], p.x[2] - nearest.x[2]}};
    return m.dot(m);
}

/// The outward normal at `p`, in the capsule's frame, pointing away from the segment's point `nearest`.
btVector3 outward(const Vec& p, const Vec& nearest)
{
    btVector3 n(btScalar(p.x[0] - nearest.x[0]), btScalar(p.x[1] - nearest.x[1]), btScalar(p.x[2] - nearest.x[2]));
    return n.normalized();
}

} // namespace

const btCapsuleShape* capsule_of(const btCollisionObject& object)
{
    const btCollisionShape* shape = object.getCollisionShape();
    if (shape == nullptr || shape->getShapeType() != CAPSULE_SHAPE_PROXYTYPE)
        return nullptr;
    return static_cast<const btCapsuleShape*>(shape);
}

std::optional<BoxHit> ray_capsule(const btTransform& at, int axis, btScalar half_segment, btScalar radius,
                                  const btVector3& from, const btVector3& to)
{
    const btMatrix3x3& basis = at.getBasis();
    Vec o = to_vec(at.invXform(from));
    Vec d = to_vec(basis.transpose() * (to - from));
    double half = half_segment;
    double r = radius;
    Vec nearest;
    // A start inside or on the surface is no hit.
    if (segment_gap2(o, axis, half, nearest) <= r * r)
        return std::nullopt;
    std::optional<double> t = first_touch(o, d, axis, half, r);
    // Nor is a touch at the very end or past it.
    if (!t || !(*t > 0) || !(*t < 1))
        return std::nullopt;
    Vec p{{o.x[0] + *t * d.x[0], o.x[1] + *t * d.x[1], o.x[2] + *t * d.x[2]}};
    segment_gap2(p, axis, half, nearest);
    BoxHit hit;
    hit.fraction = btScalar(*t);
    hit.normal = basis * outward(p, nearest);
    hit.point = from.lerp(to, hit.fraction);
    return hit;
}

std::optional<BoxHit> capsule_capsule(btScalar half_segment, btScalar radius, const btVector3& other,
                                      btScalar other_half_segment, btScalar other_radius, const btVector3& from,
                                      const btVector3& to)
{
    constexpr int up = 1;
    Vec o = to_vec(from - other);
    Vec d = to_vec(to - from);
    double half = double(half_segment) + double(other_half_segment);
    double r = double(radius) + double(other_radius);
    Vec nearest;
    double t = 0;
    double gap2 = segment_gap2(o, up, half, nearest);
    if (gap2 <= r * r)
    {
        // A start touching or inside: the way out is away from the nearest point of the summed segment.
        Vec away{{o.x[0] - nearest.x[0], o.x[1] - nearest.x[1], o.x[2] - nearest.x[2]}};
        if (gap2 == 0 || !(away.dot(d) < 0))
            return std::nullopt;
    }
    else
    {
        std::optional<double> touch = first_touch(o, d, up, half, r);
        if (!touch || !(*touch > 0) || !(*touch < 1))
            return std::nullopt;
        t = *touch;
    }
    Vec p{{o.x[0] + t * d.x[0], o.x[1] + t * d.x[1], o.x[2] + t * d.x[2]}};
    segment_gap2(p, up, half, nearest);
    btVector3 n = outward(p, nearest);
    // Side by side the segments share a stretch of height: its middle stands for the touch. Otherwise the other
    // capsule's nearer end does.
    double low = std::max(p.x[up] - half_segment, -double(other_half_segment));
    double high = std::min(p.x[up] + half_segment, double(other_half_segment));
    double y = std::clamp((low + high) / 2, -double(other_half_segment), double(other_half_segment));
    BoxHit hit;
    hit.fraction = btScalar(t);
    hit.normal = n;
    hit.point = other + btVector3(0, btScalar(y), 0) + n * other_radius;
    return hit;
}

} // namespace platform::physics
