// The follow camera: the share of the way it covers each frame, its exact arrival, a moving target, and a target
// that is gone.
#include "input/follow_cam.h"
#include "support/game_test_world.h"
#include "support/test_world.h"

#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <gtest/gtest.h>

namespace
{

using namespace platform;

struct Rig
{
    std::unique_ptr<World> w = test::make_world();
    SceneObject& cam = w->create_object("level_camera");
    SceneObject& body = w->create_object("hero");
    game::follow_cam& follow = cam.add_component<game::follow_cam>();

    Rig()
    {
        cam.set_rotation(Quat::euler(54, 0, 0));
        follow.offset = {0, 5, 0};
        body.set_position({10, 0, 0});
    }
};

TEST(FollowCam, EachFrameCoversItsShareOfTheWayWithoutOvershootingOrTurning)
{
    Rig r;
    r.follow.target = r.body;
    Quat turned = r.cam.rotation();
    test::pump(*r.w, 1);
    // 1 per second at 50 frames per second: 2 % of the way to (10, 5, 0).
    EXPECT_NEAR(r.cam.position().x, 0.2f, 1e-4);
    EXPECT_NEAR(r.cam.position().y, 0.1f, 1e-4);
    float last = 10;
    for (int i = 0; i < 300; ++i)
    {
        test::pump(*r.w, 1);
        float x = r.cam.position().x;
        ASSERT_LE(x, 10.0f) << "frame " << i;
        ASSERT_LT(10 - x, last) << "ever closer";
        last = 10 - x;
    }
    EXPECT_EQ(r.cam.rotation(), turned);
}

TEST(FollowCam, AFrameLongEnoughLandsExactlyOnTheGoal)
{
    Rig r;
    r.follow.target = r.body;
    r.follow.follow_speed = 4;
    r.cam.set_position({-3.3f, 7.1f, 2.9f});
    test::pump(*r.w, 1, 0.25f);
    EXPECT_EQ(r.cam.position(), (Vec3{10, 5, 0}));
}

TEST(FollowCam, AMovingTargetLeavesTheCameraTrailing)
{
    Rig r;
    r.follow.target = r.body;
    r.follow.follow_speed = 5;
    for (int i = 0; i < 100; ++i)
    {
        r.body.set_position({10 + 0.1f * float(i), 0, 0});
        test::pump(*r.w, 1);
    }
    float lag = r.body.position().x - r.cam.position().x;
    // 0.1 m a frame against a tenth of the way a frame: the gap L settles where (L + 0.1) x 0.9 = L.
    EXPECT_NEAR(lag, 0.9f, 0.01f);
}

TEST(FollowCam, WithoutATargetOrAfterItsDestructionTheCameraStandsStill)
{
    Rig r;
    r.cam.set_position({1, 2, 3});
    test::pump(*r.w, 5);
    EXPECT_EQ(r.cam.position(), (Vec3{1, 2, 3})) << "before the first spawn";
    r.follow.target = r.body;
    test::pump(*r.w, 1);
    Vec3 at = r.cam.position();
    r.w->destroy(r.body);
    // The body goes at the end of that frame, in which the camera still follows it.
    test::pump(*r.w, 1);
    at = r.cam.position();
    test::pump(*r.w, 10);
    EXPECT_FALSE(r.follow.target);
    EXPECT_EQ(r.cam.position(), at);
}

// The level's lens and offset (the practice level's), a spawn far to the side: on a portrait screen, where the view
// is narrow, and on a wide one the body is back in view after the first frame, and a near target glides as before.
TEST(FollowCam, TheLocalCharacterStaysInViewAtEveryAspect)
{
    struct Case
    {
        int w, h;
    };
    for (Case c : {Case{720, 1280}, Case{1280, 720}, Case{2520, 1080}, Case{1080, 2520}})
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Rig r;
        r.w->ui().set_screen_size(c.w, c.h);
        auto& lens = r.cam.add_component<CameraComponent>();
        lens.fov_degrees = 50;
        r.follow.offset = {0, 10, -7.3f};
        r.follow.follow_speed = 2.5f;
        r.cam.set_position({0, 10, -7.3f});
        r.body.set_position({14, 0, 9});
        r.follow.target = r.body;
        test::pump(*r.w, 1);
        ScreenPoint p = view_of(lens, {float(c.w), float(c.h)}).world_to_screen(r.body.position() + Vec3{0, 1, 0});
        EXPECT_TRUE(p.in_front);
        EXPECT_GE(p.screen.x, 0.1f * float(c.w) - 1);
        EXPECT_LE(p.screen.x, 0.9f * float(c.w) + 1);
        EXPECT_GE(p.screen.y, 0.1f * float(c.h) - 1);
        EXPECT_LE(p.screen.y, 0.9f * float(c.h) + 1);

        // Once the camera has caught up, a step that keeps the body in view is the plain share of the way.
        test::pump(*r.w, 300);
        r.body.set_position({14.5f, 0, 9});
        Vec3 before = r.cam.position();
        test::pump(*r.w, 1);
        Vec3 goal = r.body.position() + r.follow.offset;
        EXPECT_NEAR(r.cam.position().x, before.x + (goal.x - before.x) * 0.05f, 1e-3);
    }
}

} // namespace
