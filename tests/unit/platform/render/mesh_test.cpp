// Generated meshes: closed where they should be, wound outwards, with unit normals and the expected volume.
#include "platform/host/mesh.h"

#include <gtest/gtest.h>

#include <map>
#include <numbers>
#include <tuple>

namespace platform
{
namespace
{

using Edge = std::pair<int, int>;

// Welds vertices by position so seams and hard edges count as shared.
std::vector<int> weld(const MeshData& m)
{
    // Positions are rounded to steps of 1e-4, so corners that differ only by float noise share a
    // key: 0.5 and 0.50001 both round to 5000. A mesh with real detail finer than that step would
    // be welded wrongly.
    std::map<std::tuple<long, long, long>, int> ids;
    std::vector<int> out;
    for (Vec3 p : m.positions)
    {
        auto key = std::make_tuple(std::lround(p.x * 1e4f), std::lround(p.y * 1e4f), std::lround(p.z * 1e4f));
        // emplace leaves an existing entry alone and returns it, so the first vertex at a position
        // fixes the id for all later ones. The size is read before the insertion, which makes the
        // ids run 0, 1, 2 and so on.
        out.push_back(ids.emplace(key, int(ids.size())).first->second);
    }
    return out;
}

// Every directed edge of a closed, consistently wound surface appears exactly once, its reverse once as well.
bool closed_and_consistent(const MeshData& m)
{
    std::vector<int> id = weld(m);
    std::map<Edge, int> directed;
    for (std::size_t t = 0; t < m.indices.size(); t += 3)
    {
        int v[3] = {id[m.indices[t]], id[m.indices[t + 1]], id[m.indices[t + 2]]};
        // Two corners welded together mean a triangle without area. It would also add an edge from
        // a vertex to itself, so a collapsed triangle fails the mesh at once.
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
            return false;
        // Triangle 0, 1, 2 adds the edges 0 to 1, 1 to 2 and 2 to 0. A neighbour across the first
        // edge must walk it as 1 to 0.
        for (int e = 0; e < 3; ++e)
            ++directed[{v[e], v[(e + 1) % 3]}];
    }
    for (const auto& [edge, count] : directed)
    {
        auto reverse = directed.find({edge.second, edge.first});
        // A count above one means that two triangles walk the edge the same way, as when one of
        // them is flipped. A missing reverse is an open border.
        if (count != 1 || reverse == directed.end() || reverse->second != 1)
            return false;
    }
    return true;
}

// Adds up the signed volumes of the tetrahedra between the origin and each triangle. What lies
// outside the shape cancels out, so the origin may be anywhere, but only if the surface is closed.
// A mesh wound inwards gives a negative result, so comparing with a positive volume checks the
// winding too.
float signed_volume(const MeshData& m)
{
    float v = 0;
    for (std::size_t t = 0; t < m.indices.size(); t += 3)
    {
        Vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
        v += dot(a, cross(b, c)) / 6.0f;
    }
    return v;
}

TEST(Mesh, ClosedBoxHasTwelveTriangles)
{
    // The sides are full lengths: 2 * 1 * 3 gives the volume 6, and six faces of two triangles
    // each give 12.
    MeshData box = make_box({2, 1, 3});
    EXPECT_EQ(box.triangle_count(), 12u);
    EXPECT_TRUE(closed_and_consistent(box));
    EXPECT_NEAR(signed_volume(box), 6.0f, 1e-4f);
}

TEST(Mesh, ShapesAreWellFormed)
{
    constexpr float pi = std::numbers::pi_v<float>;
    struct Case
    {
        const char* name;
        MeshData mesh;
        bool closed;
        float volume;
        // A fraction of the volume, not an amount: for the sphere 0.524 * 0.06 allows about 0.031
        // either way. Round shapes need the slack because flat triangles only approximate them.
        float volume_tolerance;
    };
    // The round shapes are expected with radius 0.5, hence 0.25 for its square and 0.125 for its
    // cube. The capsule is a cylinder of length 1 plus one whole sphere, about 0.785 + 0.524 =
    // 1.309. The ramp is half of its 2 * 1 * 4 box.
    const Case cases[] = {
        {"box", make_mesh(MeshKind::box), true, 1.0f, 1e-4f},
        {"sphere", make_mesh(MeshKind::sphere), true, 4.0f / 3.0f * pi * 0.125f, 0.06f},
        {"capsule", make_mesh(MeshKind::capsule), true, pi * 0.25f * 1.0f + 4.0f / 3.0f * pi * 0.125f, 0.05f},
        {"cylinder", make_mesh(MeshKind::cylinder), true, pi * 0.25f * 2.0f, 0.03f},
        {"ramp", make_ramp({2, 1, 4}), true, 4.0f, 1e-4f},
        {"plane", make_mesh(MeshKind::plane), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const MeshData& m = c.mesh;
        // These checks stop the test on failure because the loops below index positions and
        // normals with the same numbers, three at a time, and would otherwise read out of range.
        ASSERT_EQ(m.positions.size(), m.normals.size());
        ASSERT_EQ(m.indices.size() % 3, 0u);
        ASSERT_GT(m.triangle_count(), 0u);
        for (std::uint32_t i : m.indices)
            ASSERT_LT(i, m.positions.size());
        for (Vec3 n : m.normals)
            ASSERT_NEAR(length(n), 1.0f, 1e-5f);
        // Each face's winding agrees with its vertices' normals.
        for (std::size_t t = 0; t < m.indices.size(); t += 3)
        {
            Vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], d = m.positions[m.indices[t + 2]];
            Vec3 face = cross(b - a, d - a);
            // The sum needs no normalizing, as only the sign of the dot product counts. A triangle
            // without area has a zero face vector and fails the strict comparison as well.
            Vec3 n = m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]];
            ASSERT_GT(dot(face, n), 0.0f) << "triangle " << t / 3;
        }
        // An open sheet has border edges without a reverse and encloses nothing, so neither check
        // applies to the plane.
        if (c.closed)
        {
            EXPECT_TRUE(closed_and_consistent(m));
            EXPECT_NEAR(signed_volume(m), c.volume, c.volume * c.volume_tolerance + 1e-5f);
        }
    }
}

TEST(Mesh, PlaneFacesUpAndSpansItsSize)
{
    MeshData plane = make_plane(4, 6);
    EXPECT_EQ(plane.triangle_count(), 2u);
    float min_x = 1e9f, max_x = -1e9f, min_z = 1e9f, max_z = -1e9f;
    for (std::size_t i = 0; i < plane.positions.size(); ++i)
    {
        EXPECT_EQ(plane.normals[i], Vec3::up());
        min_x = std::min(min_x, plane.positions[i].x), max_x = std::max(max_x, plane.positions[i].x);
        min_z = std::min(min_z, plane.positions[i].z), max_z = std::max(max_z, plane.positions[i].z);
    }
    EXPECT_FLOAT_EQ(max_x - min_x, 4);
    EXPECT_FLOAT_EQ(max_z - min_z, 6);
}

TEST(Mesh, RampRisesTowardsPlusZ)
{
    MeshData ramp = make_ramp({1, 2, 4});
    float front_top = -1e9f, back_top = -1e9f;
    // The conditional picks the variable itself, so each vertex raises the maximum of its own
    // half. With height 2 centred on the origin, the low edge in front stays at -1 and the back
    // reaches 1.
    for (Vec3 p : ramp.positions)
        (p.z < 0 ? front_top : back_top) = std::max(p.z < 0 ? front_top : back_top, p.y);
    EXPECT_FLOAT_EQ(front_top, -1);
    EXPECT_FLOAT_EQ(back_top, 1);
}

TEST(Mesh, KindNamesRoundTrip)
{
    // count_ is both the end of this loop and the answer for an unknown name, so it must stay last
    // among the kinds. A kind added before it is covered here without further change.
    for (int k = 0; k < int(MeshKind::count_); ++k)
        EXPECT_EQ(mesh_kind_from_name(mesh_kind_name(MeshKind(k))), MeshKind(k));
    EXPECT_EQ(mesh_kind_from_name("teapot"), MeshKind::count_);
    EXPECT_TRUE(make_mesh(MeshKind::count_).positions.empty());
}

} // namespace
} // namespace platform
