// Generation of the built-in meshes with outward winding and unit normals.
#include "platform/host/mesh.h"

#include <array>
#include <numbers>

namespace platform
{

namespace
{


// Generates vertex and index lists for the basic solids. Each make_ function fills a local Builder
// and moves its mesh out. Flat faces go through flat, which picks the winding from a given normal,
// while curved surfaces emit rows of vertices first and then have ring_rows join them, which
// relies on the order of those rows. Faces that meet at a hard edge get their own vertices,
// because a vertex holds a single normal.
struct Builder
{
    MeshData mesh;

    std::uint32_t vertex(Vec3 p, Vec3 n)
    {
        mesh.positions.push_back(p);
        mesh.normals.push_back(normalized(n));
        return std::uint32_t(mesh.positions.size() - 1);
    }

    // A flat convex polygon; the winding is fixed up to face `normal`, so callers list corners in either order.
    void flat(std::initializer_list<Vec3> corners, Vec3 normal)
    {
        // Taken before the corners are added, so the fan's indices start at this polygon's first
        // vertex.
        std::uint32_t first = std::uint32_t(mesh.positions.size());
        for (Vec3 p : corners)
            vertex(p, normal);
        const Vec3* c = corners.begin();
        // Only the first three corners decide the winding, so there must be at least three and
        // these must not lie on one line.
        bool flip = dot(cross(c[1] - c[0], c[2] - c[0]), normal) < 0;
        // A fan from the first corner: four corners give (0, 1, 2) and (0, 2, 3), or (0, 2, 1) and
        // (0, 3, 2) when flipped.
        for (std::uint32_t i = 1; i + 1 < corners.size(); ++i)
            triangle(first, first + (flip ? i + 1 : i), first + (flip ? i : i + 1));
    }

    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        mesh.indices.insert(mesh.indices.end(), {a, b, c});
    }

    // Rows of rings from top to bottom, each with segments + 1 vertices (the seam is doubled for later texturing).
    // Quads between consecutive rows; rows that collapse to a point (the poles) get triangles.
    void ring_rows(std::uint32_t first, int rows, int segments, bool top_is_pole, bool bottom_is_pole)
    {
        // rows counts rows of vertices, one more than the bands between them. They must be stored
        // contiguously from first, with the angle growing as in around; otherwise the triangles
        // face inwards.
        auto at = [&](int row, int seg) { return first + std::uint32_t(row * (segments + 1) + seg); };
        for (int i = 0; i + 1 < rows; ++i)
        {
            for (int j = 0; j < segments; ++j)
            {
                std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                // At a top pole a and d coincide, and at a bottom pole b and c do, so the triangle
                // using both would have no area. A sphere of 18 segments and 10 rings thus has 324
                // triangles instead of 360.
                if (!(i == 0 && top_is_pole))
                    triangle(a, d, b);
                if (!(i + 2 == rows && bottom_is_pole))
                    triangle(d, c, b);
            }
        }
    }
};

Vec3 around(float theta) { return {std::cos(theta), 0, std::sin(theta)}; }

} // namespace

MeshData make_box(Vec3 size)
{
    Builder b;
    Vec3 h = size * 0.5f;
    struct Face
    {
        Vec3 n, u, v;
    };
    const Face faces[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    // Each axis vector has one non-zero component, so this stretches it to the half extent on that
    // axis. For size (2, 4, 6) the +x face is centred at (1, 0, 0) and spans y ±2 and z ±3.
    auto scale = [&](Vec3 v) { return Vec3{v.x * h.x, v.y * h.y, v.z * h.z}; };
    for (const Face& f : faces)
    {
        Vec3 c = scale(f.n), u = scale(f.u), v = scale(f.v);
        b.flat({c - u - v, c + u - v, c + u + v, c - u + v}, f.n);
    }
    // The move is needed because returning a member of a local would otherwise copy its vectors.
    return std::move(b.mesh);
}

MeshData make_sphere(float radius, int segments, int rings)
{
    segments = std::max(segments, 3);
    rings = std::max(rings, 2);
    Builder b;
    for (int i = 0; i <= rings; ++i)
    {
        // Runs from 0 at the +y pole to pi at the bottom, the top-down order ring_rows expects.
        float phi = std::numbers::pi_v<float> * float(i) / float(rings);
        for (int j = 0; j <= segments; ++j)
        {
            Vec3 ring = around(2.0f * std::numbers::pi_v<float> * float(j) / float(segments));
            Vec3 n{ring.x * std::sin(phi), std::cos(phi), ring.z * std::sin(phi)};
            b.vertex(n * radius, n);
        }
    }
    b.ring_rows(0, rings + 1, segments, true, true);
    return std::move(b.mesh);
}

MeshData make_capsule(float radius, float height, int segments, int rings)
{
    segments = std::max(segments, 3);
    // An odd count is raised to the next even one, 7 to 8, so that a row falls exactly on the
    // equator, where the halves are pulled apart.
    rings = std::max(rings + (rings & 1), 2);
    // A height below twice the radius leaves no body, and the result is a sphere of the full
    // radius, taller than asked.
    float half_body = std::max(height * 0.5f - radius, 0.0f);
    Builder b;
    // The equator ring is emitted twice, once per hemisphere, and the rows between them form the straight body.
    for (int i = 0; i <= rings + 1; ++i)
    {
        // With 8 rings, i = 4 and i = 5 both give k = 4: the same equator ring, first moved up,
        // then down.
        bool upper = i <= rings / 2;
        int k = upper ? i : i - 1;
        float phi = std::numbers::pi_v<float> * float(k) / float(rings);
        for (int j = 0; j <= segments; ++j)
        {
            Vec3 ring = around(2.0f * std::numbers::pi_v<float> * float(j) / float(segments));
            Vec3 n{ring.x * std::sin(phi), std::cos(phi), ring.z * std::sin(phi)};
            b.vertex(n * radius + Vec3{0, upper ? half_body : -half_body, 0}, n);
        }
    }
    b.ring_rows(0, rings + 2, segments, true, true);
    return std::move(b.mesh);
}

MeshData make_cylinder(float radius, float height, int segments)
{
    segments = std::max(segments, 3);
    float h = height * 0.5f;
    Builder b;
    // The top row comes first, as ring_rows needs, and these vertices start at index 0.
    for (float y : {h, -h})
        for (int j = 0; j <= segments; ++j)
        {
            Vec3 n = around(2.0f * std::numbers::pi_v<float> * float(j) / float(segments));
            b.vertex(n * radius + Vec3{0, y, 0}, n);
        }
    b.ring_rows(0, 2, segments, false, false);
    // The caps repeat the rim positions with vertical normals, so the side's shading does not
    // bleed over the edge.
    for (float sign : {1.0f, -1.0f})
    {
        Vec3 n{0, sign, 0};
        std::uint32_t centre = b.vertex({0, sign * h, 0}, n);
        std::uint32_t first = std::uint32_t(b.mesh.positions.size());
        for (int j = 0; j <= segments; ++j)
            b.vertex(around(2.0f * std::numbers::pi_v<float> * float(j) / float(segments)) * radius +
                         Vec3{0, sign * h, 0},
                     n);
        for (int j = 0; j < segments; ++j)
        {
            std::uint32_t p = first + std::uint32_t(j), q = p + 1;
            // The angle grows from +x towards +z, so centre, q, p faces up; the bottom cap needs
            // the opposite order.
            if (sign > 0)
                b.triangle(centre, q, p);
            else
                b.triangle(centre, p, q);
        }
    }
    return std::move(b.mesh);
}

MeshData make_plane(float size_x, float size_z)
{
    Builder b;
    Vec3 u{0, 0, size_z * 0.5f}, v{size_x * 0.5f, 0, 0};
    b.flat({-u - v, u - v, u + v, v - u}, Vec3::up());
    return std::move(b.mesh);
}

MeshData make_ramp(Vec3 size)
{
    Builder b;
    Vec3 h = size * 0.5f;
    Vec3 bfl{-h.x, -h.y, -h.z}, bfr{h.x, -h.y, -h.z}, bbl{-h.x, -h.y, h.z}, bbr{h.x, -h.y, h.z};
    Vec3 tbl{-h.x, h.y, h.z}, tbr{h.x, h.y, h.z};
    b.flat({bfl, bfr, bbr, bbl}, {0, -1, 0});
    b.flat({bbl, bbr, tbr, tbl}, {0, 0, 1});
    // This normal is perpendicular to the slope's rise (0, h.y, h.z) and leans up and forwards;
    // vertex makes it unit length. There is no front face, since the slope meets the floor at that
    // edge.
    b.flat({bfl, bfr, tbr, tbl}, {0, h.z, -h.y});
    b.flat({bfl, bbl, tbl}, {-1, 0, 0});
    b.flat({bfr, bbr, tbr}, {1, 0, 0});
    return std::move(b.mesh);
}

MeshData make_mesh(MeshKind kind)
{
    // The shapes use the default arguments declared in the header; count_ or a value outside the
    // enumeration ends in the empty mesh.
    switch (kind)
    {
    case MeshKind::box: return make_box();
    case MeshKind::capsule: return make_capsule();
    case MeshKind::sphere: return make_sphere();
    case MeshKind::cylinder: return make_cylinder();
    case MeshKind::plane: return make_plane();
    case MeshKind::ramp: return make_ramp();
    case MeshKind::count_: break;
    }
    return {};
}

} // namespace platform
