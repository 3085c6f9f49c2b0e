// The Animator: parameters by name and kind, triggers consumed by the pose, and the procedural pose on named bones.
#include "support/test_world.h"

#include "platform/animation.h"
#include "platform/world.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace platform;
using test::pump;

// The world owns the objects and the references only watch them: after a bone is destroyed its Ref
// tests false.
struct Rig
{
    std::unique_ptr<World> world;
    Ref<Animator> anim;
    Ref<SceneObject> leg_l, arm_r, spine, pivot;
};

// A character-like rig: bones made before the animator, so it finds them.
Rig make_rig()
{
    Rig r;
    r.world = test::make_engine_world();
    World& w = *r.world;
    SceneObject& root = w.create_object("rig");
    SceneObject& hips = w.create_object("hips", &root);
    SceneObject& spine = w.create_object("spine", &hips);
    SceneObject& arm_r = w.create_object("arm_r", &spine);
    SceneObject& leg_l = w.create_object("leg_l", &hips);
    SceneObject& pivot = w.create_object("pivot", &root);
    // A rest rotation other than identity shows that the leg's pose is built on top of its rest
    // and does not overwrite it.
    leg_l.set_local_rotation(Quat::euler(0, 0, 5));
    r.anim = root.add_component<Animator>();
    r.leg_l = leg_l;
    r.arm_r = arm_r;
    r.spine = spine;
    r.pivot = pivot;
    return r;
}

// Gives the angle in degrees, from 0 to 180. q and -q are the same rotation, hence abs; rounding
// can lift the dot product just above 1, where acos gives NaN, hence min. A dot of 0.7071 gives 2
// * 45 = 90 degrees.
float angle_between(Quat a, Quat b)
{
    return 2 * std::acos(std::min(1.0f, std::abs(dot(a, b)))) * rad_to_deg;
}

TEST(Animator, ParametersAreKeptByNameAndKind)
{
    Rig r = make_rig();
    Animator& a = *r.anim;
    // Hips, spine, arm_r, leg_l and pivot. The root that carries the animator is not counted.
    EXPECT_EQ(a.bone_count(), 5u);
    a.set_float("x", 2.5f);
    a.set_bool("down", true);
    EXPECT_EQ(a.get_float("x"), 2.5f);
    EXPECT_TRUE(a.get_bool("down"));
    EXPECT_EQ(a.get_float("down"), 0) << "a bool is not a float";
    EXPECT_EQ(a.get_float("never_set"), 0);
    EXPECT_FALSE(a.get_bool("never_set"));
    // The refused value leaves the earlier 2.5 in place and does not reset it to 0.
    a.set_float("x", std::nanf(""));
    EXPECT_EQ(a.get_float("x"), 2.5f) << "a value that is not a number is refused";
}

TEST(Animator, ATriggerHoldsUntilTheNextFrameConsumesIt)
{
    Rig r = make_rig();
    Animator& a = *r.anim;
    a.set_trigger("shoot");
    EXPECT_TRUE(a.get_trigger("shoot"));
    pump(*r.world, 1);
    EXPECT_FALSE(a.get_trigger("shoot"));
    a.set_trigger("shoot");
    a.reset_trigger("shoot");
    EXPECT_FALSE(a.get_trigger("shoot"));
    // Counts the calls to set_trigger. Neither the frame that consumed the first nor the reset of
    // the second lowers it.
    EXPECT_EQ(a.trigger_count("shoot"), 2);
}

TEST(Animator, WalkingSwingsTheLegsAndStandingKeepsTheRestPose)
{
    Rig r = make_rig();
    Quat rest = r.leg_l->local_rotation();
    pump(*r.world, 30);
    EXPECT_LT(angle_between(r.leg_l->local_rotation(), rest), 0.01f);
    r.anim->set_float("z", 3);
    float widest = 0;
    // The swing passes through the rest pose, so a single frame could show almost any angle. The
    // widest of 40 frames is compared with the configured swing.
    for (int i = 0; i < 40; ++i)
    {
        pump(*r.world, 1);
        widest = std::max(widest, angle_between(r.leg_l->local_rotation(), rest));
    }
    EXPECT_GT(widest, 0.8f * r.anim->swing_degrees);
    EXPECT_LE(widest, r.anim->swing_degrees + 0.5f);
}

TEST(Animator, ThePoseTableRaisesTheArmAndAShotKicksIt)
{
    Rig r = make_rig();
    // Names the float parameter that picks an entry from the two arm tables: 0 takes the first
    // angle, 1 the second.
    r.anim->pose_parameter = "wtype";
    r.anim->right_arm_poses = {-85, -110};
    r.anim->left_arm_poses = {-10, -80};
    r.anim->set_float("wtype", 0);
    // The arm eases towards its pose, so it gets 60 frames to settle before it is measured.
    pump(*r.world, 60);
    Quat gun = r.arm_r->local_rotation();
    EXPECT_GT(angle_between(gun, Quat::identity()), 80) << "the gun arm points ahead";
    r.anim->set_float("wtype", 1);
    pump(*r.world, 60);
    Quat launcher = r.arm_r->local_rotation();
    // The table entries are -85 and -110, 25 degrees apart, which leaves 5 degrees of slack.
    EXPECT_GT(angle_between(gun, launcher), 20) << "the launcher sits higher, on the shoulder";
    r.anim->set_trigger("shoot");
    // A single frame, because the kick starts to fade soon after the shot.
    pump(*r.world, 1);
    EXPECT_GT(angle_between(r.arm_r->local_rotation(), launcher), 5);
    EXPECT_GT(angle_between(r.spine->local_rotation(), Quat::identity()), 1);
    pump(*r.world, 20);
    EXPECT_LT(angle_between(r.arm_r->local_rotation(), launcher), 0.5f) << "the kick fades";
    // A value past the table takes the other pose: the arms hang when it is left at its default.
    r.anim->set_float("wtype", 7);
    pump(*r.world, 60);
    EXPECT_LT(angle_between(r.arm_r->local_rotation(), Quat::identity()), 0.5f);
}

TEST(Animator, DownLaysTheBoneBackAndUpRaisesItAgain)
{
    Rig r = make_rig();
    r.anim->set_bool("down", true);
    // Few enough frames to catch the fall halfway; the 20 that follow complete it.
    pump(*r.world, 5);
    EXPECT_GT(r.anim->down_amount(), 0);
    EXPECT_LT(r.anim->down_amount(), 1) << "it takes a moment to fall";
    pump(*r.world, 20);
    EXPECT_NEAR(angle_between(r.pivot->local_rotation(), Quat::identity()), 90, 0.1f);
    r.anim->set_bool("down", false);
    pump(*r.world, 20);
    EXPECT_NEAR(angle_between(r.pivot->local_rotation(), Quat::identity()), 0, 0.1f);
}

TEST(Animator, ARemovedBoneIsSimplyNotPosed)
{
    Rig r = make_rig();
    r.world->destroy(*r.leg_l);
    r.anim->set_float("z", 3);
    // Walking makes the animator pose the legs in each of these frames, so the destroyed one would
    // be touched if it were not skipped.
    pump(*r.world, 10);
    EXPECT_FALSE(r.leg_l);
}

TEST(Animator, AStillPoseHoldsAgainstOtherWritersAndChangesWithEveryInput)
{
    Rig r = make_rig();
    Animator& a = *r.anim;
    a.pose_parameter = "wtype";
    a.right_arm_poses = {-85};
    a.left_arm_poses = {-10};
    a.set_float("wtype", 0);
    // Long enough for the pose to stand still, so that the later frames test a pose whose inputs
    // have not changed.
    pump(*r.world, 120);
    Quat held = r.arm_r->local_rotation();
    Quat leg = r.leg_l->local_rotation();
    // Something else turns a bone of a character that stands still: the next frame puts the pose back.
    r.arm_r->set_local_rotation(Quat::euler(0, 0, 70));
    pump(*r.world, 1);
    EXPECT_LT(angle_between(r.arm_r->local_rotation(), held), 0.01f);
    // Each input of a still pose still moves the bones at once.
    a.set_trigger("shoot");
    pump(*r.world, 1);
    EXPECT_GT(angle_between(r.arm_r->local_rotation(), held), 5) << "the shot kicks a still arm";
    // Lets the kick fade before the next input is tried.
    pump(*r.world, 30);
    a.recoil_degrees = 0;
    // With no swing, the walk started by x below must leave the leg where it was. Raising the
    // swing again then has to show without any parameter changing.
    a.swing_degrees = 0;
    a.set_float("x", 2);
    pump(*r.world, 1);
    EXPECT_LT(angle_between(r.leg_l->local_rotation(), leg), 0.01f) << "no swing to make";
    a.swing_degrees = 30;
    pump(*r.world, 3);
    EXPECT_GT(angle_between(r.leg_l->local_rotation(), leg), 1) << "a designer change reaches the pose";
}

TEST(Animator, AWalkingPoseRestoresTurnedBonesAndTakesAParameterMadeLate)
{
    Rig r = make_rig();
    Animator& a = *r.anim;
    a.set_float("x", 2);
    pump(*r.world, 10);
    // The legs swing every frame; bones that something else turned meanwhile get their pose back.
    Quat leg = r.leg_l->local_rotation();
    r.pivot->set_local_rotation(Quat::euler(40, 0, 0));
    r.spine->set_local_rotation(Quat::euler(0, 30, 0));
    pump(*r.world, 1);
    EXPECT_GT(angle_between(r.leg_l->local_rotation(), leg), 0.1f) << "the walk goes on";
    // Pivot and spine rest at identity, so walking alone should leave both there.
    EXPECT_LT(angle_between(r.pivot->local_rotation(), Quat::identity()), 0.01f);
    EXPECT_LT(angle_between(r.spine->local_rotation(), Quat::identity()), 0.01f);
    // "down" was looked for and missed every frame so far; made now, it still reaches the pose.
    a.set_bool("down", true);
    pump(*r.world, 30);
    EXPECT_NEAR(angle_between(r.pivot->local_rotation(), Quat::identity()), 90, 0.1f);
}

} // namespace
