// Camera projection: points land where the ray back through their screen point finds them again.
#include "platform/camera.h"

#include <gtest/gtest.h>

namespace platform
{
namespace
{

// Aims cameras at known targets and checks that projection to the screen, the ray back out of it
// and the matrices agree with one another. looking_at supplies the usual camera, and miss_distance
// measures how far a returned ray passes from the point that was projected. Further cases fix the
// screen's orientation, the in_front flag and finite results from an unusable lens and viewport.
Camera looking_at(Vec3 eye, Vec3 target, Vec2 viewport)
{
    Camera c;
    c.position = eye;
    c.rotation = Quat::look_rotation(target - eye);
    c.viewport = viewport;
    c.fov_y_degrees = 55;
    return c;
}

// Distance from p to the line of the ray.
float miss_distance(const Ray& r, Vec3 p)
{
    Vec3 d = p - r.origin;
    // Removes the part of d that runs along the ray, so the rest is perpendicular to it; this
    // holds for a unit direction only.
    return length(d - r.direction * dot(d, r.direction));
}

TEST(Camera, ProjectedPointLiesOnTheRayThroughItsScreenPoint)
{
    struct Case
    {
        const char* name;
        Vec2 viewport;
    };
    const Case cases[] = {{"wide", {1280, 720}}, {"tall phone", {720, 1600}}};
    const Vec3 points[] = {{0, 0, 0}, {3, 1.5f, -2}, {-6, 0.2f, 4}, {1, 4, 8}, {-2, -1, -6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Camera cam = looking_at({2, 6, -14}, {0, 1, 0}, c.viewport);
        for (Vec3 p : points)
        {
            ScreenPoint s = cam.world_to_screen(p);
            ASSERT_TRUE(s.in_front);
            Ray ray = cam.screen_ray(s.screen);
            EXPECT_NEAR(length(ray.direction), 1.0f, 1e-5f);
            EXPECT_LT(miss_distance(ray, p), 1e-3f) << p.x << "," << p.y << "," << p.z;
            // miss_distance measures to a line endless both ways, so a ray pointing backwards
            // would pass it; the positive dot rules that out.
            EXPECT_GT(dot(p - ray.origin, ray.direction), 0.0f);
            EXPECT_NEAR(s.depth, dot(p - cam.position, cam.forward()), 1e-3f);
        }
    }
}

TEST(Camera, ScreenAxesFollowTheCamerasRightAndUp)
{
    Camera cam = looking_at({0, 0, -10}, {0, 0, 0}, {800, 600});
    ScreenPoint centre = cam.world_to_screen({0, 0, 0});
    EXPECT_NEAR(centre.screen.x, 400, 1e-3f);
    EXPECT_NEAR(centre.screen.y, 300, 1e-3f);
    ScreenPoint right = cam.world_to_screen(cam.right());
    ScreenPoint up = cam.world_to_screen(cam.up());
    EXPECT_GT(right.screen.x, 400);
    EXPECT_NEAR(right.screen.y, 300, 1e-3f);
    // Screen y grows upwards: a point above the centre gets a larger y.
    EXPECT_GT(up.screen.y, 300);
    // Looking along +z, world +x is on the right of the screen.
    EXPECT_GT(cam.world_to_screen({1, 0, 0}).screen.x, 400);
}

TEST(Camera, MatricesAgreeWithWorldToScreen)
{
    Camera cam = looking_at({4, 3, -9}, {0, 1, 1}, {1024, 576});
    Vec3 p{1.5f, 0.5f, 2};
    Vec3 ndc = cam.view_projection().transform_point(p);
    ScreenPoint s = cam.world_to_screen(p);
    // Maps the range -1 to 1 onto pixels, so 0 lands at 512.
    EXPECT_NEAR((ndc.x + 1) * 0.5f * 1024, s.screen.x, 1e-2f);
    EXPECT_NEAR((ndc.y + 1) * 0.5f * 576, s.screen.y, 1e-2f);
    EXPECT_GT(ndc.z, -1.0f);
    EXPECT_LT(ndc.z, 1.0f);
}

TEST(Camera, PointBehindIsNotInFront)
{
    Camera cam = looking_at({0, 0, 0}, {0, 0, 5}, {640, 480});
    EXPECT_FALSE(cam.world_to_screen({0, 0, -3}).in_front);
    // Ahead of the eye by 0.01 and still not in front, so a positive depth alone is not enough.
    EXPECT_FALSE(cam.world_to_screen({0, 0, 0.01f}).in_front);
    EXPECT_TRUE(cam.world_to_screen({0, 0, 3}).in_front);
}

TEST(Camera, DegenerateViewportAndLensStayFinite)
{
    Camera cam;
    cam.viewport = {0, 0};
    cam.fov_y_degrees = 0;
    cam.near_z = -1;
    cam.far_z = -5;
    // Width over height would be 0 / 0 here, so 1 is expected instead.
    EXPECT_EQ(cam.aspect(), 1.0f);
    ScreenPoint s = cam.world_to_screen({0.2f, 0.1f, 4});
    EXPECT_TRUE(std::isfinite(s.screen.x) && std::isfinite(s.screen.y));
    Ray r = cam.screen_ray({0, 0});
    EXPECT_TRUE(is_finite(r.origin) && is_finite(r.direction));
    for (float v : cam.projection().m)
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace
} // namespace platform
