// Boxes and triangles appended to a navigation build input: positions, outward winding, solid volumes.
#include "platform/nav.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;

namespace
{

// Rebuilds geometry from the vertex and index arrays and checks it against the box or triangle
// that was added. face_normal takes its direction from the winding, unnormalised, and centroid
// gives the point from which outward is judged. The box test turns corners back into the box's own
// frame, so one set of checks serves rotated and unrotated cases alike.
Vec3 face_normal(const NavBuildInput& in, std::size_t tri)
{
    Vec3 a = in.vertices[in.indices[tri * 3]];
    Vec3 b = in.vertices[in.indices[tri * 3 + 1]];
    Vec3 c = in.vertices[in.indices[tri * 3 + 2]];
    return cross(b - a, c - a);
}

Vec3 centroid(const NavBuildInput& in, std::size_t tri)
{
    Vec3 sum{};
    for (int k = 0; k < 3; ++k)
        sum += in.vertices[in.indices[tri * 3 + k]];
    return sum / 3.0f;
}

} // namespace

TEST(NavBuildInput, BoxFacesPointOutwardsAndItsCornersAreWhereTheRotationPutsThem)
{
    struct Case
    {
        const char* name;
        Vec3 centre;
        Vec3 half;
        Quat rotation;
    };
    const Case cases[] = {
        {"axis aligned", {1, 2, 3}, {2, 0.5f, 1}, Quat::identity()},
        {"turned about y", {-4, 0, 7}, {3, 1, 0.25f}, Quat::angle_axis(0.7f, Vec3::up())},
        {"tilted like a ramp", {0, 1, 1}, {2, 0.1f, 4.3f}, Quat::angle_axis(-0.245f, Vec3::right())},
        {"any rotation", {5, -1, 2}, {1, 2, 3}, normalized(Quat{0.3f, -0.5f, 0.2f, 0.8f})},
        {"negative half extents mean the same box", {0, 0, 0}, {-1, 2, -3}, Quat::identity()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavBuildInput in;
        // Put in first so the box starts at vertex 3 and triangle 1; box indices that ignored
        // earlier vertices would then show.
        in.add_triangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
        in.add_box(c.centre, c.half, c.rotation);
        ASSERT_EQ(in.vertices.size(), 3u + 8u);
        ASSERT_EQ(in.triangle_count(), 1u + 12u);
        // The box's indices continue after what was there.
        EXPECT_TRUE(std::all_of(in.indices.begin() + 3, in.indices.end(), [](std::uint32_t i) { return i >= 3; }));

        Vec3 h{std::abs(c.half.x), std::abs(c.half.y), std::abs(c.half.z)};
        for (std::size_t v = 3; v < in.vertices.size(); ++v)
        {
            Vec3 local = rotate(conjugate(c.rotation), in.vertices[v] - c.centre);
            EXPECT_NEAR(std::abs(local.x), h.x, 1e-4f);
            EXPECT_NEAR(std::abs(local.y), h.y, 1e-4f);
            EXPECT_NEAR(std::abs(local.z), h.z, 1e-4f);
        }
        int facing_box_up = 0;
        for (std::size_t t = 1; t < in.triangle_count(); ++t)
        {
            Vec3 n = face_normal(in, t);
            EXPECT_GT(length(n), 1e-6f) << "triangle " << t << " is degenerate";
            // A box is convex, so the way from its centre to a face's centroid leads outwards, and
            // an outward normal has a positive dot with it.
            EXPECT_GT(dot(n, centroid(in, t) - c.centre), 0.0f) << "triangle " << t << " faces inwards";
            // A dot of 0.999 allows about 2.6 degrees; side faces are at 90, so just the two
            // triangles of the top count.
            if (dot(normalized(n), rotate(c.rotation, Vec3::up())) > 0.999f)
                ++facing_box_up;
        }
        EXPECT_EQ(facing_box_up, 2);

        ASSERT_EQ(in.solid_boxes.size(), 1u);
        EXPECT_EQ(in.solid_boxes[0].centre, c.centre);
        // Extents are stored positive: {-1, 2, -3} comes back as {1, 2, 3}.
        EXPECT_EQ(in.solid_boxes[0].half_extents, h);
    }
}

TEST(NavBuildInput, TriangleKeepsItsWinding)
{
    NavBuildInput in;
    in.add_triangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    in.add_triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    ASSERT_EQ(in.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // With edges (0, 0, 1) and (1, 0, 0) the cross product is (0, 1, 0); swapping the last two
    // corners flips it.
    EXPECT_GT(face_normal(in, 0).y, 0.0f);
    EXPECT_LT(face_normal(in, 1).y, 0.0f);
    EXPECT_TRUE(in.solid_boxes.empty());
}
