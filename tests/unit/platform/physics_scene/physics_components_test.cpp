// Physics through components: triggers reach both objects once, queries lead back to components, bodies and the
// mover carry their objects, and a level's navigation mesh comes from its static colliders.
#include "platform/assets.h"
#include "platform/nav.h"
#include "platform/physics_components.h"
#include "platform/registry.h"
#include "platform/world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <memory>

using namespace platform;

namespace
{

// These tests drive physics through scene objects and check both directions: component fields and
// object poses reach the physics world, and results come back as callbacks, object positions and
// navigation. A probe component writes down the name of each object that enters or is entered, and
// its registration lets scene files use it by type name. Small builders set up a floor and a
// kinematic bone, while other tests load scenes or templates written to a temporary folder. The
// world has to be pumped or stepped for bodies and movers to carry their objects; some changes,
// such as teleporting a mover, are checked straight away.
class Toucher : public Component
{
public:
    std::vector<std::string> touched;
    // A repeated entry would add the name again, so comparing the whole vector checks the count as
    // well as the partner.
    void on_trigger_enter(Collider& other) override { touched.push_back(other.object().name()); }
};

void register_probe(Registry& r)
{
    r.add<Toucher>("toucher");
}

SceneObject& make_floor(World& w)
{
    SceneObject& floor = w.create_object("floor");
    // The collider is a unit box sized by the object's scale: 1 m thick and centred at y = -0.5,
    // it has its top at 0.
    floor.set_local_scale({20, 1, 20});
    floor.set_position({0, -0.5f, 0});
    floor.add_component<BoxCollider>();
    return floor;
}

/// A 20 m floor at y = 0 and a kinematic ball of a bone 3 m above it.
struct FloorAndBone
{
    // The order of these members matters: each initializer uses ones above it, and the references
    // point to things that live in the world held by `w`, so they are good only as long as it is.
    std::unique_ptr<World> w = test::make_engine_world("", register_probe);
    SceneObject& floor = make_floor(*w);
    SceneObject& bone = placed(w->create_object("bone"), {0, 3, 0});
    Rigidbody& rb = bone.add_component<Rigidbody>();
    SphereCollider& ball = add_ball(bone, rb);

    // Handing the object back lets a reference member be created and positioned in a single
    // initializer.
    static SceneObject& placed(SceneObject& o, Vec3 at)
    {
        o.set_position(at);
        return o;
    }
    static SphereCollider& add_ball(SceneObject& bone, Rigidbody& rb)
    {
        // Starting out kinematic keeps the bone hanging at 3 m until a test lets it go.
        rb.set_kinematic(true);
        auto& ball = bone.add_component<SphereCollider>();
        ball.radius = 0.25f;
        return ball;
    }
};

} // namespace

TEST(PhysicsComponents, TriggerEntryReachesBothObjectsOnce)
{
    test::TempFolder dir;
    dir.write("scenes/s.json", R"({"objects": [
        {"name": "floor", "position": [0, -0.5, 0], "scale": [20, 1, 20], "components": [{"type": "box_collider"}]},
        {"name": "pickup", "layer": "items", "position": [0, 1, 0], "components": [
            {"type": "sphere_collider", "radius": 0.5, "is_trigger": true}, {"type": "toucher"}]},
        {"name": "runner", "layer": "players", "position": [-3, 0.1, 0], "components": [
            {"type": "character_mover", "radius": 0.4, "height": 1.8, "center": [0, 0.9, 0]}, {"type": "toucher"}]}]})");
    auto w = test::make_engine_world(dir.path(), register_probe);
    ASSERT_TRUE(w->load_scene_now("s").ok());
    auto* runner = w->find("runner")->get_component<CharacterMover>();
    auto* pickup_hits = w->find("pickup")->get_component<Toucher>();
    auto* runner_hits = w->find("runner")->get_component<Toucher>();
    // At 4 m/s for 150 steps of 0.02 s the runner covers up to 12 m, from x = -3 to about 9. That
    // is well past the pickup and still on the floor, which ends at 10.
    for (int i = 0; i < 150; ++i)
    {
        w->input().begin_frame();
        // The move is asked for anew before each step; a single call would not stand for the whole
        // walk.
        runner->simple_move({4, 0, 0});
        w->step(0.02f);
    }
    EXPECT_GT(w->find("runner")->position().x, 2.0f) << "the mover carried its object through the pickup";
    // Only the pickup is a trigger, yet both objects are told, each with the other's collider.
    EXPECT_EQ(pickup_hits->touched, (std::vector<std::string>{"runner"}));
    EXPECT_EQ(runner_hits->touched, (std::vector<std::string>{"pickup"}));
}

TEST(PhysicsComponents, RayHitsLeadBackToTheColliderComponent)
{
    auto w = test::make_engine_world("", register_probe);
    SceneObject& wall = w->create_object("wall");
    wall.set_position({0, 1, 5});
    wall.add_component<BoxCollider>();
    SceneObject& crate = w->create_object("crate");
    crate.set_local_scale({2, 2, 2});
    crate.set_position({0, 1, -5});
    crate.add_component<BoxCollider>();
    test::pump(*w, 1);
    auto hit = w->physics().raycast({0, 1, 0}, {0, 0, -1}, 20);
    ASSERT_TRUE(hit);
    // The crate's centre is 5 m away and its scaled half size is 1, which leaves 4; an unscaled
    // box would give 4.5.
    EXPECT_NEAR(hit->distance, 4.0f, 1e-3f) << "the crate's scale doubles its unit box";
    // The hit carries only a user value, which is turned back into the component through the
    // world.
    Collider* c = collider_from_user(*w, hit->user);
    ASSERT_TRUE(c);
    EXPECT_EQ(&c->object(), &crate);

    w->destroy(crate);
    test::pump(*w, 1);
    EXPECT_FALSE(w->physics().raycast({0, 1, 0}, {0, 0, -1}, 20)) << "a destroyed collider is gone from queries";
    // No pump follows here, so switching the object off must reach queries at once.
    wall.set_active(false);
    EXPECT_FALSE(w->physics().raycast({0, 1, 0}, {0, 0, 1}, 20)) << "an inactive object's collider is off";
}

TEST(PhysicsComponents, AMoverPlacedAgainWhereItWasPlacedLastGoesBackThereAfterAWalk)
{
    // Placed at the same point twice without a move it stays put; after a walk the same point is a real teleport.
    auto w = test::make_engine_world("", register_probe);
    make_floor(*w);
    SceneObject& runner = w->create_object("runner");
    CharacterMover& mover = runner.add_component<CharacterMover>();
    const Vec3 start{0, 2, 0};
    // The second round is the one that counts: the requested point equals the last one placed, but
    // the mover has walked off, so comparing with the last request alone would wrongly skip the
    // teleport.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        mover.set_position(start);
        mover.set_position(start);
        EXPECT_LT(distance(w->physics().mover_position(mover.mover()), start), 1e-5f);
        EXPECT_FALSE(mover.is_grounded()) << "a teleport leaves the ground";
        // The ray is cast before any step, so the capsule must already have moved for queries too.
        // It comes from x = -5 and meets the side one radius short of the centre at 0.
        auto hit = w->physics().raycast({-5, 2, 0}, {1, 0, 0}, 10);
        ASSERT_TRUE(hit) << "the capsule stands where it was placed";
        EXPECT_NEAR(hit->point.x, -mover.radius, 1e-3f);
        for (int i = 0; i < 60; ++i)
        {
            mover.simple_move({3, 0, 0});
            w->step(0.02f);
        }
        EXPECT_TRUE(mover.is_grounded());
        EXPECT_GT(runner.position().x, 2.0f) << "it walked away from the point";
    }
}

TEST(PhysicsComponents, KinematicBodyTurnedDynamicFallsAndCarriesItsObject)
{
    FloorAndBone f;
    auto& [w, floor, bone, rb, ball] = f;
    test::pump(*w, 20);
    EXPECT_NEAR(bone.position().y, 3.0f, 1e-4f) << "kinematic: it stays where its object is";
    // The impulse comes after the switch, when the body is dynamic. Its sideways push and the fall
    // are then read from the object's position, not the body's, which shows that the body carries
    // it.
    rb.set_kinematic(false);
    rb.add_impulse({5, 0, 0});
    test::pump(*w, 100);
    EXPECT_LT(bone.position().y, 1.0f);
    EXPECT_GT(bone.position().x, 1.0f);
}

TEST(PhysicsComponents, ASwitchedOffBoneTakesPartAgainWhenSwitchedOnOrMadeDynamic)
{
    // A switched-off kinematic body leaves the step's list; each way back must bring it in again.
    for (bool made_dynamic : {false, true})
    {
        SCOPED_TRACE(made_dynamic);
        FloorAndBone f;
        auto& [w, floor, bone, rb, ball] = f;
        rb.set_enabled(false);
        ball.set_enabled(false);
        // These pumps run with both components off, so the body has really left the step's list
        // before either way back is tried.
        test::pump(*w, 5);
        if (made_dynamic)
        {
            // Switched-off bodies still carry their objects once dynamic; the collider joins the world first.
            ball.set_enabled(true);
            // The Rigidbody component itself stays disabled in this branch; becoming dynamic has
            // to be enough to bring the body back.
            rb.set_kinematic(false);
            test::pump(*w, 100);
            // A ball of radius 0.25 resting on the floor has its centre at 0.25, so the limit of
            // 0.5 means it fell nearly all the way from 3.
            EXPECT_LT(bone.position().y, 0.5f) << "it fell and carried its object";
            continue;
        }
        rb.set_enabled(true);
        ball.set_enabled(true);
        // The object is moved only after both components are on again, so the body can reach x = 4
        // only by following it.
        bone.set_position({4, 3, 0});
        test::pump(*w, 3);
        EXPECT_NEAR(w->physics().body_position(rb.body()).x, 4, 1e-3f) << "the body follows its object again";
    }
}

TEST(PhysicsComponents, LevelLoadBuildsNavigationFromStaticColliders)
{
    test::TempFolder dir;
    dir.write("scenes/level.json", R"({"objects": [
        {"name": "floor", "position": [0, -0.25, 0], "scale": [30, 0.5, 30], "components": [{"type": "box_collider"}]},
        {"name": "block", "position": [0, 1, 0], "scale": [4, 2, 10], "components": [{"type": "box_collider"}]},
        {"name": "pickup", "position": [8, 1, 8], "components": [{"type": "box_collider", "is_trigger": true}]}]})");
    dir.write("scenes/empty.json", R"({"objects": [{"name": "nothing"}]})");
    auto w = test::make_engine_world(dir.path(), register_probe);
    ASSERT_TRUE(w->load_scene_now("level").ok());
    const NavMesh* nav = w->navigation();
    ASSERT_TRUE(nav);
    // The block covers x from -2 to 2 and z from -5 to 5, so the straight line between these
    // points runs through it. Start and goal are two corners, and a detour needs at least a third.
    NavPath p = nav->find_path({-8, 0, 0}, {8, 0, 0});
    ASSERT_TRUE(p.reached_goal);
    ASSERT_GE(p.corners.size(), 3u) << "the path bends around the block";
    for (Vec3 c : p.corners)
        EXPECT_FALSE(std::abs(c.x) < 2 && std::abs(c.z) < 5) << "no corner inside the block";
    // Loading the second scene must also drop the navigation built for the first.
    ASSERT_TRUE(w->load_scene_now("empty").ok());
    EXPECT_FALSE(w->navigation()) << "a scene without colliders has no navigation";
}

TEST(PhysicsComponents, ABodysDragAndSleepComeFromItsFieldsAndBadValuesAreErrors)
{
    test::TempFolder dir;
    dir.write("templates/bone.json", R"({"name": "bone", "components": [
        {"type": "rigidbody", "mass": 3, "drag": 0.05, "angular_drag": 0.85, "sleep_velocity": 0.5,
         "sleep_angular_velocity": 2, "sleep_time": 0.25},
        {"type": "sphere_collider", "radius": 0.25}]})");
    struct Bad
    {
        const char* type;
        const char* field;
        // The value is kept as text because it is pasted unquoted into the JSON, where it reads as
        // a number.
        const char* value;
    };
    const Bad bad[] = {{"rigidbody", "drag", "1.5"},
                       {"rigidbody", "angular_drag", "-0.1"},
                       {"rigidbody", "sleep_velocity", "-1"},
                       {"rigidbody", "sleep_angular_velocity", "-2"},
                       {"rigidbody", "sleep_time", "-0.5"},
                       {"joint", "solver_iterations", "-1"},
                       {"joint", "solver_iterations", "101"}};
    // The index keeps the names apart, since solver_iterations occurs twice and the second
    // template would overwrite the first. It is worked out from the element's address, so callers
    // must pass a reference into `bad` itself and not a copy.
    auto name = [&](const Bad& b) { return std::string("bad_") + b.field + "_" + std::to_string(&b - bad); };
    for (const Bad& b : bad)
        dir.write("templates/" + name(b) + ".json", std::string(R"({"name": "x", "components": [{"type": ")") +
                                                        b.type + "\", \"" + b.field + "\": " + b.value + "}]}");
    auto w = test::make_engine_world(dir.path());
    make_floor(*w);
    for (const Bad& b : bad)
    {
        SCOPED_TRACE(name(b));
        auto t = w->assets().load_template(name(b));
        ASSERT_FALSE(t.ok());
        // The error has to name the exact field, for example root.components[0].drag.
        EXPECT_EQ(t.error().path, std::string("root.components[0].") + b.field) << t.error().text();
    }

    // With radius 0.25 and its centre at 0.25 the ball just touches the floor, so it is at rest
    // from the start and no fall delays its sleep.
    auto made = w->instantiate("bone", {0, 0.25f, 0}, {});
    ASSERT_TRUE(made.ok());
    SceneObject& bone = **made;
    auto* rb = bone.get_component<Rigidbody>();
    ASSERT_TRUE(rb);
    EXPECT_FLOAT_EQ(rb->angular_drag, 0.85f);
    // If the body never falls asleep this stays at -1 and the lower bound below fails.
    int asleep_at = -1;
    for (int i = 1; i <= 60 && asleep_at < 0; ++i)
    {
        test::pump(*w, 1);
        if (rb->is_sleeping())
            asleep_at = i;
    }
    // With steps of 0.02 s, the sleep_time of 0.25 s is 12.5 steps; the upper bound leaves a few
    // more for settling.
    EXPECT_GE(asleep_at, 12) << "a quarter second at rest first";
    EXPECT_LE(asleep_at, 16);
    Vec3 where = bone.position();
    test::pump(*w, 50);
    // The comparison is exact, so even a tiny drift over the 50 pumps would fail.
    EXPECT_EQ(bone.position(), where) << "a sleeping body's object lies still";
}
