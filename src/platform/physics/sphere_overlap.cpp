// Exact sphere-against-collider tests: closed forms for the primitives, the mesh's triangle tree for meshes.
#include "sphere_overlap.h"
#include "bullet_math.h"

#include <algorithm>

namespace platform::physics
{

namespace
{

/// The point of triangle abc nearest to p (the Voronoi-region walk of Ericson's Real-Time Collision Detection).
btVector3 closest_on_triangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c)
{
    btVector3 ab = b - a, ac = c - a, ap = p - a;
    btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
    // Both dots at or below zero put p behind a along both edges, so the corner itself is nearest.
    if (d1 <= 0 && d2 <= 0)
        return a;
    btVector3 bp = p - b;
    btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc, vb and va are the unnormalised weights of c, b and a; one at or below zero puts p on or
    // beyond the opposite edge. With a (0,0), b (4,0), c (0,4) and p (1,-1), d1 is 4, d3 is -12
    // and vc is -64, so the point is a quarter along ab: (1,0).
    btScalar vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    btVector3 cp = p - c;
    btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    btScalar sum = va + vb + vc;
    if (!(sum > 0))
        return a; // degenerate triangle: its corners were handled above
    btScalar v = vb / sum, w = vc / sum;
    return a + ab * v + ac * w;
}

struct TriangleProbe : btTriangleCallback
{
    btVector3 center;
    btScalar radius2 = 0;
    bool hit = false;

    // Once one triangle hits, the rest skip the distance work.
    void processTriangle(btVector3* t, int, int) override
    {
        if (!hit && (closest_on_triangle(center, t[0], t[1], t[2]) - center).length2() <= radius2)
            hit = true;
    }
};

} // namespace

bool sphere_touches(const ColliderRec& c, const btVector3& center, btScalar radius)
{
    // In the shape's own frame each primitive is centred on the origin; a rigid transform keeps
    // lengths, so radius carries over unscaled.
    btVector3 p = c.shape_transform().invXform(center);
    switch (c.kind)
    {
    case ShapeKind::box:
    {
        btVector3 q = clamp_to_box(p, to_bt(c.half_extents));
        return (p - q).length2() <= radius * radius;
    }
    case ShapeKind::sphere:
    {
        btScalar reach = radius + c.radius;
        return p.length2() <= reach * reach;
    }
    case ShapeKind::capsule:
    {
        // The capsule's segment runs along local y; clamping gives its nearest point.
        btVector3 axis_point(0, std::clamp(p.y(), -c.half_segment, c.half_segment), 0);
        btScalar reach = radius + c.radius;
        return (p - axis_point).length2() <= reach * reach;
    }
    case ShapeKind::mesh:
    {
        TriangleProbe probe;
        probe.center = p;
        probe.radius2 = radius * radius;
        // The box only gathers candidate triangles, since its corners lie farther than radius; the
        // probe decides exactly.
        btVector3 extent(radius, radius, radius);
        static_cast<const btConcaveShape*>(c.shape.get())->processAllTriangles(&probe, p - extent, p + extent);
        return probe.hit;
    }
    }
    return false;
}

} // namespace platform::physics
