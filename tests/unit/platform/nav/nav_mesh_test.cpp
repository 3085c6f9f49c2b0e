// Navigation mesh behaviour on small levels: refusals, paths around cover, gaps, ramps, snapping, random points.
#include "platform/nav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

using namespace platform;

namespace
{

// Builds navigation meshes from small levels made of boxes and compares the answers to queries
// with what the geometry allows. The helpers turn ground rectangles into floors and blocks,
// build_or_fail makes the mesh, and crosses, inside and path_length judge the routes that come
// back. Recorder takes the debug drawing so its area and outline can be measured. Expected
// positions near a drop-off come from the rectangle's edge less edge_inset, and heights are
// compared within height_slack, so these constants have to match the agent and cells the meshes
// are built with.
constexpr float radius = 0.4f;
// At a drop-off Recast first drops the edge cell as a ledge, then erodes by the radius.
constexpr float edge_inset = radius + 0.2f;
// Detail heights may sit up to one cell height off the true surface.
constexpr float height_slack = 0.15f;

// Ground-plane rectangle with no height. Its initialiser goes x first: {-10, 10, -5, 5} is 20 wide
// along x and 10 along z.
struct Rect
{
    float min_x, max_x, min_z, max_z;
};

// The sink drops each message, so builds that are meant to be refused do not clutter the test
// output.
Log quiet_log()
{
    Log log;
    log.set_sink([](LogLevel, std::string_view, std::string_view) {});
    return log;
}

// Returns a value, so it cannot use ASSERT, which needs a void function. A failed build is
// recorded and an unbuilt mesh handed back; the calling test runs on with it.
NavMesh build_or_fail(const NavBuildInput& in)
{
    Log log = quiet_log();
    auto built = NavMesh::build(in, log);
    if (!built.ok())
    {
        ADD_FAILURE() << built.error().text();
        return {};
    }
    return std::move(built.value());
}

// A floor slab whose walkable top is at `top`.
void add_floor(NavBuildInput& in, Rect r, float top = 0.0f)
{
    // The slab is 1 thick and hangs below its top: for top 0 the centre is at -0.5 and it spans y
    // from -1 to 0.
    in.add_box({(r.min_x + r.max_x) / 2, top - 0.5f, (r.min_z + r.max_z) / 2},
               {(r.max_x - r.min_x) / 2, 0.5f, (r.max_z - r.min_z) / 2});
}

// A box standing on the floor at y = 0.
void add_block(NavBuildInput& in, Rect r, float height)
{
    // Centre and half extent are both height / 2, which puts the underside at y = 0 and the top at
    // height.
    in.add_box({(r.min_x + r.max_x) / 2, height / 2, (r.min_z + r.max_z) / 2},
               {(r.max_x - r.min_x) / 2, height / 2, (r.max_z - r.min_z) / 2});
}

// Sums the straight pieces between neighbouring corners; a path of no corners or one has length 0.
float path_length(const NavPath& p)
{
    float total = 0;
    for (std::size_t i = 1; i < p.corners.size(); ++i)
        total += distance(p.corners[i - 1], p.corners[i]);
    return total;
}

// Whether the segment a-b passes through the inside of `r` on the ground plane.
bool crosses(Vec3 a, Vec3 b, Rect r)
{
    // t0 to t1 is the stretch of the segment still within the rectangle, cut down one axis at a
    // time. From (-8, 0) to (8, 0) against x -2 to 2, the x axis gives 6 / 16 = 0.375 and 10 / 16
    // = 0.625; that stretch is not empty, so the segment crosses.
    float t0 = 0;
    float t1 = 1;
    const float from[2] = {a.x, a.z};
    const float delta[2] = {b.x - a.x, b.z - a.z};
    const float lo[2] = {r.min_x, r.min_z};
    const float hi[2] = {r.max_x, r.max_z};
    for (int i = 0; i < 2; ++i)
    {
        // No movement along this axis, so dividing by delta would be meaningless. The segment is
        // either outside for its whole length, with lying on the border counted as outside, or
        // this axis sets no limit.
        if (std::abs(delta[i]) < 1e-9f)
        {
            if (from[i] <= lo[i] || from[i] >= hi[i])
                return false;
            continue;
        }
        float ta = (lo[i] - from[i]) / delta[i];
        float tb = (hi[i] - from[i]) / delta[i];
        // Travelling towards smaller coordinates swaps ta and tb; min and max sort them into entry
        // and exit.
        t0 = std::max(t0, std::min(ta, tb));
        t1 = std::min(t1, std::max(ta, tb));
    }
    // Strict, so merely touching a corner, where t0 equals t1, is not a crossing.
    return t0 < t1;
}

// Height is ignored and the border does not count, in keeping with crosses.
bool inside(Vec3 p, Rect r) { return p.x > r.min_x && p.x < r.max_x && p.z > r.min_z && p.z < r.max_z; }

// The tolerance passed in covers x and z only; height is compared with height_slack, however tight
// the horizontal check is.
void expect_near(Vec3 actual, Vec3 expected, float horizontal, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, horizontal) << what;
    EXPECT_NEAR(actual.z, expected.z, horizontal) << what;
    EXPECT_NEAR(actual.y, expected.y, height_slack) << what;
}

// Two floors side by side along x, `gap` metres apart.
NavBuildInput two_floors(float gap)
{
    NavBuildInput in;
    // The gap is centred on x = 0: for 2 the left floor ends at -1 and the right one starts at 1.
    add_floor(in, {-10, -gap / 2, -5, 5});
    add_floor(in, {gap / 2, 10, -5, 5});
    return in;
}

// Debug-draw target that adds up triangle area and keeps the lines, so a test can check the
// drawing by measurement.
class Recorder : public NavDebugDraw
{
public:
    void triangle(Vec3 a, Vec3 b, Vec3 c, Color) override
    {
        // The cross product's length is the area of a parallelogram, twice that of the triangle.
        area += 0.5f * length(cross(b - a, c - a));
        ++triangles;
    }
    void line(Vec3 a, Vec3 b, Color color) override { lines.push_back({a, b, color}); }

    struct Line
    {
        Vec3 a, b;
        Color color;
    };
    float area = 0;
    int triangles = 0;
    std::vector<Line> lines;
};

} // namespace

TEST(NavMesh, BuildRefusesBadInputWithTheReason)
{
    auto floor = [] {
        NavBuildInput in;
        add_floor(in, {-5, 5, -5, 5});
        return in;
    };
    struct Case
    {
        const char* name;
        NavBuildInput input;
        const char* reason;
    };
    Case cases[] = {
        {"no triangles", {}, "no triangles"},
        {"a dangling index", floor(), "whole triangles"},
        {"an index past the vertices", floor(), "indices[5]"},
        {"a vertex at infinity", floor(), "vertices[2]"},
        {"a solid box that is not a number", floor(), "solid_boxes[0]"},
        {"no agent height", floor(), "agent_height"},
        {"agent shorter than three cells", floor(), "agent_height"},
        {"negative radius", floor(), "agent_radius"},
        {"vertical slope limit", floor(), "agent_max_slope_deg"},
        {"zero cell size", floor(), "cell_size"},
        {"cell height finer than a centimetre", floor(), "cell_height"},
        {"level too wide for the cell size", floor(), "cell_size"},
        {"only a wall", {}, "no walkable surface"},
        {"only a ceiling", {}, "no walkable surface"},
        {"floor narrower than the agent", {}, "no walkable surface"},
        {"a line of triangles", {}, "no horizontal extent"},
    };
    // Each edit below addresses its case by position in the table, so inserting or moving a row
    // means renumbering these. The ones that start from floor() break a single thing in an
    // otherwise valid input; the ones that start empty receive their geometry here.
    cases[1].input.indices.push_back(0);
    cases[2].input.indices[5] = 99;
    cases[3].input.vertices[2].y = std::numeric_limits<float>::infinity();
    cases[4].input.solid_boxes[0].centre.x = std::nanf("");
    cases[5].input.agent_height = 0;
    cases[6].input.agent_height = 0.15f;
    cases[7].input.agent_radius = -0.1f;
    cases[8].input.agent_max_slope_deg = 90;
    cases[9].input.cell_size = 0;
    cases[10].input.cell_height = 1e-30f;
    cases[11].input.add_box({5000, 0, 0}, {1, 1, 1});
    // An upright wall standing diagonally, so it extends along both x and z. Set along one axis it
    // would have no depth and could be refused for lacking horizontal extent instead of a walkable
    // surface.
    cases[12].input.add_triangle({0, 0, 0}, {0, 3, 0}, {4, 0, 4});
    cases[12].input.add_triangle({4, 0, 4}, {0, 3, 0}, {4, 3, 4});
    // Wound so that its normal points down: a flat surface that can only be seen from below.
    cases[13].input.add_triangle({0, 3, 0}, {4, 3, 0}, {0, 3, 4});
    // The top is 0.6 across, less than the 0.8 taken up by a radius of 0.4 from both sides.
    cases[14].input.add_box({0, -0.5f, 0}, {0.3f, 0.5f, 0.3f});
    // The three corners share z = 0, so the level has length but no width.
    cases[15].input.add_triangle({0, 0, 0}, {5, 0, 0}, {10, 0, 0});

    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Log log = quiet_log();
        auto built = NavMesh::build(c.input, log);
        ASSERT_FALSE(built.ok());
        // Looking for the reason in the text makes a refusal on other grounds fail the case too.
        EXPECT_NE(built.error().text().find(c.reason), std::string::npos) << built.error().text();
    }
}

TEST(NavMesh, PathGoesAroundABoxInTheMiddleOfTheFloor)
{
    NavBuildInput in;
    add_floor(in, {-10, 10, -10, 10});
    const Rect box{-2, 2, -6, 6};
    add_block(in, box, 2.0f);
    NavMesh nav = build_or_fail(in);
    ASSERT_TRUE(nav.is_ready());

    const Vec3 a{-8, 0, 0};
    const Vec3 b{8, 0, 0};
    NavPath path = nav.find_path(a, b);
    ASSERT_TRUE(path.reached_goal);
    ASSERT_GE(path.corners.size(), 3u) << "a straight line would go through the box";
    expect_near(path.corners.front(), a, 1e-3f, "start");
    expect_near(path.corners.back(), b, 1e-3f, "goal");
    for (std::size_t i = 0; i < path.corners.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(inside(path.corners[i], box));
        EXPECT_NEAR(path.corners[i].y, 0.0f, height_slack);
        if (i > 0)
        {
            EXPECT_FALSE(crosses(path.corners[i - 1], path.corners[i], box));
        }
    }
    // Round one end of the box, a radius clear of it: well over the straight 16 m, and not the long way round.
    const float round_the_end = 2 * std::hypot(6.0f - radius, 6.0f + radius) + 4.0f + 2 * radius;
    // Each sloping leg runs 5.6 in x and 6.4 in z, about 8.5, and the stretch past the box is 4.8,
    // which makes round_the_end about 21.8. The accepted lengths are therefore 17 to about 22.8.
    EXPECT_GT(path_length(path), 16.0f + 1.0f);
    EXPECT_LT(path_length(path), round_the_end + 1.0f);
}

TEST(NavMesh, NothingIsWalkableInsideASolidBox)
{
    // A 2 m block leaves 2 m of "air" between the floor inside it and its lid, room for the agent if the box
    // were only a shell.
    NavBuildInput in;
    add_floor(in, {-10, 10, -10, 10});
    const Rect box{-3, 3, -3, 3};
    add_block(in, box, 2.0f);
    NavMesh solid = build_or_fail(in);
    // Takes away the volumes but leaves the triangles, so the second mesh is built from the same
    // surfaces as shells. The solid mesh has to be built before this.
    in.solid_boxes.clear();
    NavMesh hollow = build_or_fail(in);

    EXPECT_EQ(solid.island_count(), 2) << "the floor and the block's top";
    EXPECT_EQ(hollow.island_count(), 3) << "the shell's inside shows up when the boxes are not filled";
    for (std::uint64_t seed = 0; seed < 300; ++seed)
    {
        auto p = solid.random_point(seed);
        ASSERT_TRUE(p);
        if (inside(*p, box))
        {
            EXPECT_NEAR(p->y, 2.0f, height_slack) << "only the block's top lies inside its footprint";
        }
    }
}

TEST(NavMesh, SolidBoxFarLargerThanTheLevelIsClippedToIt)
{
    NavBuildInput in;
    add_floor(in, {-5, 5, -5, 5});
    // Only the volume is added, with no triangles of its own. Extents of 1e30 turned into cell
    // numbers before clipping would go far beyond an integer's range.
    in.solid_boxes.push_back({{0, 0, 0}, {1e30f, 1e30f, 1e30f}, Quat::angle_axis(0.3f, Vec3::up())});
    NavMesh nav = build_or_fail(in);
    EXPECT_EQ(nav.island_count(), 1) << "the floor's top is still the top of the filled level";
}

TEST(NavMesh, NoPathAcrossAGapTheAgentCannotStepOver)
{
    struct Case
    {
        const char* name;
        float gap;
        bool connected;
    };
    // The half-metre gap is narrower than the agent's 0.8 width, yet the floors must still stay
    // apart; being wider than the hole does not bridge it.
    const Case cases[] = {
        {"floors touching", 0.0f, true},
        {"a gap of two metres", 2.0f, false},
        {"a gap of half a metre", 0.5f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavMesh nav = build_or_fail(two_floors(c.gap));
        EXPECT_EQ(nav.island_count(), c.connected ? 1 : 2);
        NavPath path = nav.find_path({-8, 0, 0}, {8, 0, 0});
        EXPECT_EQ(path.reached_goal, c.connected);
        if (c.connected)
        {
            ASSERT_FALSE(path.corners.empty());
            EXPECT_NEAR(path.corners.back().x, 8.0f, 1e-3f);
        }
        else
        {
            // An unreachable goal gives no partial route towards it, so callers cannot expect
            // corners leading to the nearest reachable spot.
            EXPECT_TRUE(path.corners.empty());
        }
    }
}

TEST(NavMesh, RampLeadsUpToTheSecondFloor)
{
    for (bool with_ramp : {true, false})
    {
        SCOPED_TRACE(with_ramp ? "with the ramp" : "without it");
        NavBuildInput in;
        add_floor(in, {-10, 10, -15, 15});
        // The upper floor: a 2 m block over z in [5, 15], too high to climb.
        in.add_box({0, 1, 10}, {10, 1, 5});
        if (with_ramp)
        {
            // 8 m long, 2 m rise (about 14 degrees), its top running from (z -3, y 0) to (z 5, y 2).
            const float angle = std::atan2(2.0f, 8.0f);
            // The negative angle about the right axis lifts the end at larger z, the one that has
            // to meet the upper floor.
            const Quat tilt = Quat::angle_axis(-angle, Vec3::right());
            const Vec3 top_middle{0, 1, 1};
            // Moves the centre down by the half thickness along the tilted up axis, so that the
            // top face, and not the middle of the slab, passes through top_middle. The slope is
            // about 8.25 long, half of it 4.12; a half length of 4.3 runs a little past both ends
            // and leaves no seam at either floor.
            in.add_box(top_middle - rotate(tilt, {0, 0.1f, 0}), {2, 0.1f, 4.3f}, tilt);
        }
        NavMesh nav = build_or_fail(in);

        const Vec3 below{0, 0, -10};
        const Vec3 above{0, 2, 10};
        NavPath path = nav.find_path(below, above);
        EXPECT_EQ(path.reached_goal, with_ramp);
        if (!with_ramp)
        {
            EXPECT_TRUE(path.corners.empty());
            continue;
        }
        ASSERT_GE(path.corners.size(), 2u);
        expect_near(path.corners.back(), above, 1e-3f, "goal");
        // The route stays on the ramp's width while it climbs.
        for (Vec3 p : path.corners)
        {
            // Leaves out corners at floor level and on the upper floor, where the route may be
            // wider than the ramp.
            if (p.y > 0.2f && p.y < 1.8f)
            {
                // Half the ramp's width is 2, and the agent's centre keeps 0.4 from the side,
                // which leaves 1.6 plus a little slack.
                EXPECT_LE(std::abs(p.x), 2.0f - radius + 0.05f);
            }
        }
        // And the mesh follows the slope: halfway up the ramp the ground is halfway up.
        auto mid = nav.nearest_point({0, 1.5f, 1}, 0.2f);
        ASSERT_TRUE(mid);
        // At z = 1 the ramp has covered 4 of its 8 metres, so its top is at y = 1, half a metre
        // below the point asked about.
        EXPECT_NEAR(mid->y, 1.0f, height_slack);
    }
}

TEST(NavMesh, NearestPointSnapsOntoTheFloorWithinReach)
{
    NavBuildInput in;
    add_floor(in, {-10, 10, -10, 10});
    add_block(in, {4, 8, 4, 8}, 1.0f);
    NavMesh nav = build_or_fail(in);
    // 10 less 0.6 puts the last walkable position at 9.4.
    const float edge = 10.0f - edge_inset;

    struct Case
    {
        const char* name;
        Vec3 from;
        float radius;
        std::optional<Vec3> expected;
        float horizontal_slack;
    };
    // The radius limits the sideways reach, but the vertical reach is longer for small radii: with
    // 0.5 a point 1 above or 1.2 below still snaps, while 2.5 above does not. At (12, 0, 0) the
    // edge is 2.6 away, so 1 falls short and 3 suffices. Off the corner each axis is 2.8 away,
    // within 3.2, but the diagonal is about 3.96, which a square search area would wrongly accept.
    const Case cases[] = {
        {"from above the floor", {0, 1, 0}, 0.5f, Vec3{0, 0, 0}, 1e-3f},
        {"exactly on the floor with no reach", {1, 0, 1}, 0.0f, Vec3{1, 0, 1}, 1e-3f},
        {"from below it", {-3, -1.2f, 2}, 0.5f, Vec3{-3, 0, 2}, 1e-3f},
        {"too high above it", {0, 2.5f, 0}, 0.5f, std::nullopt, 0},
        {"a large radius also reaches further up", {0, 2.5f, 0}, 3.0f, Vec3{0, 0, 0}, 1e-3f},
        {"beyond the edge, out of reach", {12, 0, 0}, 1.0f, std::nullopt, 0},
        {"beyond the edge, within reach", {12, 0, 0}, 3.0f, Vec3{edge, 0, 0}, 0.15f},
        {"off the corner: the reach is round, not square", {12.2f, 0, 12.2f}, 3.2f, std::nullopt, 0},
        {"onto the block's top from above it", {6, 1.8f, 6}, 0.5f, Vec3{6, 1, 6}, 1e-3f},
        {"not a number", {std::nanf(""), 0, 0}, 1.0f, std::nullopt, 0},
        {"negative radius", {0, 0, 0}, -1.0f, std::nullopt, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = nav.nearest_point(c.from, c.radius);
        ASSERT_EQ(p.has_value(), c.expected.has_value());
        if (p)
            expect_near(*p, *c.expected, c.horizontal_slack, "snapped point");
    }
}

TEST(NavMesh, PathEndsOffTheMeshGiveAnEmptyPath)
{
    NavMesh nav = build_or_fail(two_floors(0));
    struct Case
    {
        const char* name;
        Vec3 a, b;
        float reach;
    };
    // Touching floors make one slab with z from -5 to 5, walkable to about 4.4. The goal at 4.9 is
    // thus half a metre off the mesh: refused with no reach, accepted below with the default one.
    const Case cases[] = {
        {"goal beyond the level", {0, 0, 0}, {30, 0, 0}, NavMesh::default_path_reach},
        {"start high above it", {0, 5, 0}, {5, 0, 0}, NavMesh::default_path_reach},
        {"goal just off the edge with no reach", {0, 0, 0}, {0, 0, 4.9f}, 0.0f},
        {"goal not a number", {0, 0, 0}, {0, std::nanf(""), 0}, NavMesh::default_path_reach},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NavPath path = nav.find_path(c.a, c.b, c.reach);
        EXPECT_FALSE(path.reached_goal);
        EXPECT_TRUE(path.corners.empty());
        // A kept path that held a route is emptied too, not left with the old corners.
        NavPath kept = nav.find_path({-4, 0, -4}, {4, 0, 4});
        // Without a real route in kept beforehand, finding it empty afterwards would prove
        // nothing.
        ASSERT_TRUE(kept.reached_goal);
        nav.find_path_into(c.a, c.b, kept, c.reach);
        EXPECT_FALSE(kept.reached_goal);
        EXPECT_TRUE(kept.corners.empty());
    }
    // The edge case above is only a matter of reach.
    NavPath near_edge = nav.find_path({0, 0, 0}, {0, 0, 4.9f});
    ASSERT_TRUE(near_edge.reached_goal);
    EXPECT_NEAR(near_edge.corners.back().z, 5.0f - edge_inset, 0.15f);

    NavPath same_spot = nav.find_path({1, 0, 1}, {1, 0, 1});
    EXPECT_TRUE(same_spot.reached_goal);
    // Start and goal in the same place give a single corner, not two equal ones.
    EXPECT_EQ(same_spot.corners.size(), 1u);
    // Into a kept path with more corners than the new route: exactly the new route's.
    NavPath kept = near_edge;
    // Pads with a position that belongs to neither route, so a leftover corner would show up in
    // the comparison.
    kept.corners.resize(9, Vec3{7, 7, 7});
    nav.find_path_into({1, 0, 1}, {1, 0, 1}, kept);
    EXPECT_TRUE(kept.reached_goal);
    EXPECT_EQ(kept.corners, same_spot.corners);
}

TEST(NavMesh, RandomPointsSpreadOverTheMeshAndStayOnReachableGround)
{
    NavMesh nav = build_or_fail(two_floors(2.0f));
    ASSERT_EQ(nav.island_count(), 2);

    int left = 0;
    int right = 0;
    for (std::uint64_t seed = 0; seed < 400; ++seed)
    {
        auto p = nav.random_point(seed);
        ASSERT_TRUE(p);
        EXPECT_EQ(*p, *nav.random_point(seed)) << "the same seed gives the same point";
        // A reach of just 0.01 means the point must already lie on the mesh, not merely near it.
        auto on_mesh = nav.nearest_point(*p, 0.01f);
        ASSERT_TRUE(on_mesh) << "seed " << seed;
        EXPECT_LT(distance(*on_mesh, *p), 0.05f);
        (p->x < 0 ? left : right) += 1;

        auto reachable = nav.random_reachable_point({-5, 0, 0}, seed);
        ASSERT_TRUE(reachable);
        EXPECT_LT(reachable->x, -1.0f) << "stays on the left floor";
    }
    // The floors are the same size, so each should get about half.
    EXPECT_GT(left, 150);
    // Out of 400 an even split is 200, and a fair coin would stray by about 10, so 150 leaves
    // ample room for chance yet catches a choice that ignores one floor.
    EXPECT_GT(right, 150);
    EXPECT_FALSE(nav.random_reachable_point({0, 0, 0}, 1)) << "the middle of the gap is off the mesh";
}

TEST(NavMesh, DebugDrawCoversTheWalkableAreaAndOutlinesItsBorder)
{
    NavBuildInput in;
    add_floor(in, {-10, 10, -10, 10});
    NavMesh nav = build_or_fail(in);
    Recorder draw;
    nav.draw_debug(draw);

    const float edge = 10.0f - edge_inset;
    // A side of 18.8 gives an area of about 353, with 3 percent allowed. Triangles drawn twice
    // would push the sum over, and missing ones would leave it short.
    EXPECT_NEAR(draw.area, (2 * edge) * (2 * edge), 0.03f * (2 * edge) * (2 * edge));
    ASSERT_FALSE(draw.lines.empty());
    std::set<std::pair<float, float>> seen;
    float border_length = 0;
    for (const Recorder::Line& l : draw.lines)
    {
        // The sum of the two ends is the same whichever way the edge is drawn, so an edge shared
        // by two polygons and drawn once from each is caught.
        EXPECT_TRUE(seen.insert({l.a.x + l.b.x, l.a.z + l.b.z}).second) << "an edge drawn twice";
        // Border edges are told from inner ones by colour alone: a red component below 0.3 marks
        // the border. Changing the debug colours affects this test.
        bool border = l.color.r < 0.3f;
        if (!border)
            continue;
        border_length += distance(l.a, l.b);
        for (Vec3 p : {l.a, l.b})
            EXPECT_NEAR(std::max(std::abs(p.x), std::abs(p.z)), edge, 0.25f);
    }
    // Four sides of twice 9.4 each, about 75.2; a gap in the outline or an extra border edge
    // changes the sum.
    EXPECT_NEAR(border_length, 8 * edge, 0.5f);
}

TEST(NavMesh, UnbuiltAndMovedFromMeshesAnswerNothing)
{
    NavMesh empty;
    NavBuildInput in;
    add_floor(in, {-5, 5, -5, 5});
    NavMesh built = build_or_fail(in);
    NavMesh moved = std::move(built);

    // built is used after being moved from on purpose: it must behave exactly like a mesh that was
    // never built.
    for (const NavMesh* nav : {&empty, &built})
    {
        EXPECT_FALSE(nav->is_ready());
        EXPECT_FALSE(nav->nearest_point({0, 0, 0}, 1));
        NavPath path = nav->find_path({0, 0, 0}, {1, 0, 1});
        EXPECT_FALSE(path.reached_goal);
        EXPECT_TRUE(path.corners.empty());
        EXPECT_FALSE(nav->random_point(3));
        EXPECT_FALSE(nav->random_reachable_point({0, 0, 0}, 3));
        EXPECT_EQ(nav->polygon_count(), 0);
        EXPECT_EQ(nav->island_count(), 0);
        Recorder draw;
        nav->draw_debug(draw);
        EXPECT_EQ(draw.triangles, 0);
    }
    ASSERT_TRUE(moved.is_ready());
    EXPECT_GT(moved.polygon_count(), 0);
    EXPECT_TRUE(moved.find_path({-3, 0, -3}, {3, 0, 3}).reached_goal);

    // Covers move assignment as well as construction: the target becomes usable and the source
    // falls back to unbuilt.
    empty = std::move(moved);
    EXPECT_TRUE(empty.is_ready());
    EXPECT_FALSE(moved.is_ready());
}

TEST(NavMesh, SixtyMetreLevelWithCoverBuildsAndIsCrossedCornerToCorner)
{
    // Forty crates on an 8 x 5 grid, mixed heights: low ones to step onto, tall ones to go round.
    NavBuildInput in;
    add_floor(in, {-30, 30, -30, 30});
    std::vector<Rect> tall;
    for (int i = 0; i < 40; ++i)
    {
        // i % 8 picks the column and i / 8 the row, while the small remainders shift crates off a
        // regular grid. For i = 9 the centre is (-17.5, -8.6), the half sizes are 1.2 and 0.6 and
        // the height is 1.2.
        float cx = -24.5f + float(i % 8) * 7.0f + float(i % 3) * 0.8f;
        float cz = -22.0f + float(i / 8) * 11.0f + float(i % 5) * 0.6f;
        float half_x = 0.8f + float(i % 4) * 0.4f;
        float half_z = 0.6f + float(i % 3) * 0.5f;
        float height = i % 5 == 0 ? 0.3f : 1.2f + float(i % 3) * 0.5f;
        Rect r{cx - half_x, cx + half_x, cz - half_z, cz + half_z};
        add_block(in, r, height);
        // Crates are either 0.3 high or at least 1.2, so 0.4 separates them. Low ones may be
        // walked over and are left out of the crossing check below.
        if (height > 0.4f)
            tall.push_back(r);
    }
    Log log = quiet_log();
    // What was built is detail for --verbose: one debug line, nothing at the player's levels.
    log.set_level(LogLevel::debug);
    std::vector<std::string> built_lines;
    std::size_t above_debug = 0;
    // Replaces the silent sink before the build so the build's own messages are counted. Adding
    // the comparison's result raises above_debug by 1 for each line at another level.
    log.set_sink([&](LogLevel level, std::string_view, std::string_view line) {
        above_debug += level != LogLevel::debug;
        if (line.find("navigation mesh:") != std::string_view::npos)
            built_lines.emplace_back(line);
    });
    auto built = NavMesh::build(in, log);
    ASSERT_TRUE(built.ok()) << built.error().text();
    NavMesh& nav = built.value();
    ASSERT_EQ(built_lines.size(), 1u) << "one line saying what was built";
    EXPECT_NE(built_lines[0].find("polygons"), std::string::npos) << built_lines[0];
    EXPECT_EQ(above_debug, 0u);

    NavPath path = nav.find_path({-29, 0, -29}, {29, 0, 29});
    ASSERT_TRUE(path.reached_goal);
    EXPECT_GE(path.corners.size(), 3u);
    for (std::size_t i = 1; i < path.corners.size(); ++i)
        for (const Rect& r : tall)
            EXPECT_FALSE(crosses(path.corners[i - 1], path.corners[i], r)) << "segment " << i;
    // The straight diagonal is 58 times the square root of 2, about 82, so going round the crates
    // may stretch the route to about 107.
    EXPECT_LT(path_length(path), 1.3f * std::sqrt(2.0f) * 58.0f);
}
