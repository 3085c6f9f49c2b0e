// The scene walk: which objects become draw items, in what order, with which transform, camera, light and sky;
// particles born from emitters; and a steady frame that allocates nothing.
#include "support/allocation_counter.h"
#include "platform/host/present.h"
#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "support/test_world.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>


namespace platform
{
namespace
{

// Drives ScenePresenter::build over small worlds made in code and checks the RenderFrame it fills.
// A test creates objects through the fixture's helpers, sets their components, then calls the
// fixture's build, which pumps the world one frame before presenting it. World, presenter and
// frame live through the whole test, so a second build shows what carries over between frames,
// such as live particles, and what follows a changed component. Expected positions are worked out
// by hand and compared with a small tolerance.
Vec3 translation(const Mat4& m)
{
    // The translation sits in elements 12 to 14 of the flat array, so this helper depends on the
    // matrix's storage order.
    return {m.m[12], m.m[13], m.m[14]};
}

// The tolerance is absolute and applies to each axis on its own, not to the distance between the
// points.
void expect_near(Vec3 a, Vec3 b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class SceneWalk : public ::testing::Test
{
protected:
    SceneWalk() : world_(test::make_engine_world()) {}

    // The position is local: under a parent it is relative to that parent's placement, rotation
    // and scale.
    SceneObject& object(const char* name, Vec3 at, SceneObject* parent = nullptr)
    {
        SceneObject& o = world_->create_object(name, parent);
        o.set_local_position(at);
        return o;
    }
    // Returns the new renderer by reference so that a test can set further flags on it in the same
    // statement.
    MeshRenderer& mesh(SceneObject& o, MeshKind kind, Color color)
    {
        auto& m = o.add_component<MeshRenderer>();
        m.mesh = kind;
        m.color = color;
        return m;
    }
    // The pump comes first, so the frame shows the world after the step. Only the pump is given
    // dt; the presenter's build takes no time step as an argument. Font and icons are null, as
    // these scenes have no interface.
    void build(float dt = 0.02f)
    {
        test::pump(*world_, 1, dt);
        presenter_.build(*world_, frame_, nullptr, nullptr);
    }

    // Declared before the presenter and the frame, so it is destroyed after both.
    std::unique_ptr<World> world_;
    ScenePresenter presenter_;
    RenderFrame frame_;
};

TEST_F(SceneWalk, MeshesComeInHierarchyOrderAndInactiveSubtreesAreLeftOut)
{
    SceneObject& a = object("a", {1, 0, 0});
    mesh(a, MeshKind::box, {1, 0, 0, 1}).is_static = true;
    SceneObject& hidden = object("hidden", {0, 0, 0});
    mesh(hidden, MeshKind::sphere, {0, 1, 0, 1});
    // Active in itself, but under an inactive parent: it must be left out because of its ancestor.
    SceneObject& below_hidden = object("below", {0, 0, 0}, &hidden);
    mesh(below_hidden, MeshKind::sphere, {0, 1, 0, 1});
    hidden.set_active(false);
    SceneObject& b = object("b", {0, 0, 2});
    mesh(b, MeshKind::capsule, {0, 0, 1, 1});
    SceneObject& b_child = object("b_child", {0, 1, 0}, &b);
    mesh(b_child, MeshKind::cylinder, {1, 1, 0, 1}).casts_shadow = false;
    // A second renderer on the same object. Disabling it must drop this one component and keep the
    // cylinder beside it.
    mesh(b_child, MeshKind::ramp, {1, 1, 1, 1}).set_enabled(false);

    build();
    // Box, capsule and cylinder remain; the two spheres and the disabled ramp are out.
    ASSERT_EQ(frame_.meshes.size(), 3u);
    EXPECT_EQ(frame_.meshes[0].mesh, mesh_id(MeshKind::box));
    EXPECT_TRUE(frame_.meshes[0].is_static);
    EXPECT_EQ(frame_.meshes[1].mesh, mesh_id(MeshKind::capsule));
    EXPECT_EQ(frame_.meshes[2].mesh, mesh_id(MeshKind::cylinder));
    EXPECT_FALSE(frame_.meshes[2].casts_shadow);
    EXPECT_EQ(frame_.meshes[2].color, (Color{1, 1, 0, 1}));
    // The parent's (0, 0, 2) plus the child's (0, 1, 0).
    expect_near(translation(frame_.meshes[2].transform), {0, 1, 2});

    hidden.set_active(true);
    build();
    // Both spheres return with the one switch, while the ramp stays disabled: 3 + 2 = 5.
    EXPECT_EQ(frame_.meshes.size(), 5u);
}

TEST_F(SceneWalk, TransformIsTheObjectsWorldMatrixTimesTheRenderersOwnPlacement)
{
    SceneObject& parent = object("parent", {10, 0, 0});
    parent.set_local_rotation(Quat::euler(0, 90, 0));
    parent.set_local_scale({2, 2, 2});
    SceneObject& part = object("part", {0, 0, 1}, &parent);
    auto& m = mesh(part, MeshKind::box, {1, 1, 1, 1});
    m.offset = {0, 0.5f, 0};
    m.size = {1, 3, 1};

    build();
    ASSERT_EQ(frame_.meshes.size(), 1u);
    const Mat4& t = frame_.meshes[0].transform;
    // The child sits 1 m along the parent's forward, which the 90 degree turn points along +x, doubled by the scale.
    expect_near(translation(t), {12, 1, 0});
    // Size is applied before offset, and the parent's scale after both: (0.5 * 3 + 0.5) * 2 = 4 in
    // height.
    expect_near(t.transform_point({0, 0.5f, 0}), {12, 4, 0});
    // Local +z becomes world +x here: 0.5 * 1 * 2 = 1 beyond the centre at x = 12, with the height
    // still at the offset's 0.5 * 2 = 1.
    expect_near(t.transform_point({0, 0, 0.5f}), {13, 1, 0});
}

TEST_F(SceneWalk, FirstEnabledCameraGivesTheViewAndTheLevelsLightGivesTheSky)
{
    // Made first but disabled, so the walk has to pass over it; the camera made last must not win
    // either.
    SceneObject& off = object("off_camera", {0, 50, 0});
    off.add_component<CameraComponent>().set_enabled(false);
    SceneObject& cam = object("camera", {0, 2, -6});
    cam.set_local_rotation(Quat::euler(10, 0, 0));
    auto& c = cam.add_component<CameraComponent>();
    c.fov_degrees = 48;
    c.sky = {0.1f, 0.2f, 0.3f, 1};
    object("second", {5, 5, 5}).add_component<CameraComponent>();
    world_->ui().set_screen_size(800, 600);

    build();
    EXPECT_FALSE(presenter_.used_fallback_view());
    expect_near(frame_.camera.position, {0, 2, -6});
    expect_near(frame_.camera.forward(), cam.forward());
    EXPECT_FLOAT_EQ(frame_.camera.fov_y_degrees, 48);
    EXPECT_EQ(frame_.camera.viewport.x, 800);
    EXPECT_EQ(frame_.camera.viewport.y, 600);
    EXPECT_EQ(frame_.sky, c.sky);

    auto& light = object("sun", {0, 0, 0}).add_component<LightComponent>();
    light.direction = {0, -1, 0};
    light.ambient = {0.2f, 0.2f, 0.2f, 1};
    build();
    EXPECT_EQ(frame_.sky, c.sky) << "a light without a sky of its own keeps the camera's";
    expect_near(frame_.light.direction, {0, -1, 0});
    EXPECT_EQ(frame_.ambient, light.ambient);

    // Once the light has a sky colour of its own, it takes precedence over the camera's.
    light.sky = {0.9f, 0.5f, 0.2f, 1};
    build();
    EXPECT_EQ(frame_.sky, light.sky);
}

TEST_F(SceneWalk, WithoutACameraTheFallbackViewLooksAtTheLevel)
{
    for (Vec3 at : {Vec3{-20, 0, -10}, Vec3{20, 0, 10}, Vec3{0, 3, 0}})
        mesh(object("block", at), MeshKind::box, {1, 1, 1, 1}).is_static = true;
    // A far-off moving thing must not pull the view away from the level.
    mesh(object("stray", {500, 0, 500}), MeshKind::sphere, {1, 1, 1, 1});

    build();
    EXPECT_TRUE(presenter_.used_fallback_view());
    // These are the blocks' positions, not the outer corners of their meshes, so the test asks
    // only that the centres are on screen.
    for (Vec3 corner : {Vec3{-20, 0, -10}, Vec3{20, 0, 10}, Vec3{0, 3, 0}})
    {
        ScreenPoint p = frame_.camera.world_to_screen(corner);
        EXPECT_TRUE(p.in_front);
        EXPECT_GE(p.screen.x, 0);
        EXPECT_LE(p.screen.x, frame_.camera.viewport.x);
        EXPECT_GE(p.screen.y, 0);
        EXPECT_LE(p.screen.y, frame_.camera.viewport.y);
    }
    // The highest block sits at y = 3.
    EXPECT_GT(frame_.camera.position.y, 3) << "the view looks down on the level";
}

TEST_F(SceneWalk, LinesAndDecalsFollowTheirObjects)
{
    SceneObject& gun = object("gun", {1, 1.5f, 0});
    // Turns the forward direction to +x, so the 10 m sight runs from x = 1 to x = 11 at the same
    // height.
    gun.set_local_rotation(Quat::euler(0, 90, 0));
    auto& sight = gun.add_component<LineRenderer>();
    sight.length = 10;
    SceneObject& between = object("between", {0, 0, 0});
    auto& beam = between.add_component<LineRenderer>();
    // The ends now come from the two points instead of the forward direction and length. The
    // object sits unrotated at the origin, so local and world readings of the points agree.
    beam.use_points = true;
    beam.from = {0, 1, 0};
    beam.to = {0, 1, 5};
    SceneObject& blood = object("blood", {3, 0.01f, 4});
    blood.set_local_scale({2, 2, 2});
    auto& splat = blood.add_component<DecalComponent>();
    splat.color.a = 0.25f;

    build();
    ASSERT_EQ(frame_.lines.size(), 2u);
    expect_near(frame_.lines[0].from, {1, 1.5f, 0});
    expect_near(frame_.lines[0].to, {11, 1.5f, 0});
    expect_near(frame_.lines[1].to, {0, 1, 5});
    ASSERT_EQ(frame_.decals.size(), 1u);
    expect_near(frame_.decals[0].normal, {0, 1, 0});
    // The object's scale of 2 multiplies the decal's own size.
    EXPECT_FLOAT_EQ(frame_.decals[0].size, splat.size * 2);
    EXPECT_FLOAT_EQ(frame_.decals[0].color.a, 0.25f);
}

TEST_F(SceneWalk, AnEmitterBurstsOnEachEnableAndItsParticlesOutliveIt)
{
    SceneObject& flash = object("flash", {0, 1, 0});
    // Switched off before the emitter is added, so that adding it does not already count as an
    // enable.
    flash.set_active(false);
    auto& e = flash.add_component<ParticleEmitter>();
    e.burst = 20;
    e.lifetime = 0.5f;
    e.spread = 30;
    e.speed = 4;
    build();
    EXPECT_EQ(presenter_.particle_count(), 0u) << "an inactive emitter emits nothing";

    flash.set_active(true);
    build(0.05f);
    ASSERT_EQ(frame_.particles.size(), 20u);
    for (const Particle& p : frame_.particles)
    {
        // First seen as they leave the emitter, at their birth size, however long the frame.
        EXPECT_EQ(p.position, (Vec3{0, 1, 0}));
        EXPECT_FLOAT_EQ(p.size, e.size);
    }
    build(0.05f);
    EXPECT_EQ(frame_.particles.size(), 20u) << "no second burst without a second enable";
    for (const Particle& p : frame_.particles)
    {
        // A 30 degree cone around the object's forward (+z): each spark moved mostly along +z.
        Vec3 d = p.position - Vec3{0, 1, 0};
        EXPECT_GT(d.z, 0);
        // The bound is a little over tan 30° ≈ 0.577, the sideways drift per metre forward at the
        // edge of the cone.
        EXPECT_LT(std::sqrt(d.x * d.x + d.y * d.y), d.z * 0.6f);
    }

    // Living particles belong to the presenter, not to the emitter, so they must survive its
    // object.
    world_->destroy(flash);
    build(0.05f);
    EXPECT_EQ(frame_.particles.size(), 20u);
    // The particles are 0.1 s old here; ten more frames of 0.05 s bring them to 0.6 s, past their
    // 0.5 s lifetime.
    for (int i = 0; i < 10; ++i)
        build(0.05f);
    EXPECT_EQ(frame_.particles.size(), 0u) << "all gone after their lifetime";
}

TEST_F(SceneWalk, AFlashShorterThanAFrameIsStillSeenOnce)
{
    SceneObject& flash = object("flash", {0, 1, 0});
    flash.set_active(false);
    auto& e = flash.add_component<ParticleEmitter>();
    e.burst = 10;
    e.lifetime = 0.05f;
    build(0.1f);
    flash.set_active(true);
    // The lifetime is half of this frame. The burst shows only because new particles are not aged
    // in the frame of their birth.
    build(0.1f);
    EXPECT_EQ(frame_.particles.size(), 10u) << "a frame of a tenth of a second shows the burst";
    build(0.1f);
    EXPECT_EQ(frame_.particles.size(), 0u) << "and the next one has it gone";
}

TEST_F(SceneWalk, ASteadyStreamEmitsItsRateAndDrawingLeavesTheGamesRandomNumbersAlone)
{
    // A twin world that is pumped for the same number of steps but never presented, as the measure
    // for the random numbers.
    auto other = test::make_engine_world();
    auto& e = object("smoke", {0, 0, 0}).add_component<ParticleEmitter>();
    e.burst = 0;
    e.rate = 50;
    // Far longer than the one second simulated, so no particle dies and the count equals the
    // number emitted.
    e.lifetime = 10;
    for (int i = 0; i < 50; ++i)
        build(0.02f);
    // 50 frames of 0.02 s make one second at 50 per second; the margin of one allows for rounding
    // in the summed time steps.
    EXPECT_NEAR(double(presenter_.particle_count()), 50.0, 1.0);
    test::pump(*other, 50, 0.02f);
    // If drawing took numbers from the world's generator, the next draw would differ from the
    // twin's. The wide range makes a chance match unlikely.
    EXPECT_EQ(world_->random().range(0, 1 << 30), other->random().range(0, 1 << 30));
}

TEST_F(SceneWalk, ASteadyFrameAllocatesNothing)
{
    for (int i = 0; i < 40; ++i)
    {
        SceneObject& o = object("part", {float(i), 0, 0});
        mesh(o, i % 2 ? MeshKind::box : MeshKind::sphere, {1, 1, 1, 1});
        o.add_component<LineRenderer>();
        o.add_component<DecalComponent>();
    }
    auto& e = object("stream", {0, 0, 0}).add_component<ParticleEmitter>();
    e.rate = 100;
    e.lifetime = 0.2f;
    // 30 frames of 0.02 s are 0.6 s, three particle lifetimes, so births and deaths are in balance
    // and the buffers have reached their working size before counting starts.
    for (int i = 0; i < 30; ++i)
        build();
    long before = test::allocation_count();
    // Calls the presenter directly rather than the fixture's build, so that allocations made while
    // pumping the world are not counted.
    for (int i = 0; i < 10; ++i)
        presenter_.build(*world_, frame_, nullptr, nullptr);
    EXPECT_EQ(test::allocation_count() - before, 0);
    // Guards against an empty walk passing the allocation check.
    EXPECT_EQ(frame_.meshes.size(), 40u);
}

} // namespace
} // namespace platform
