// The Animator: float, bool and trigger parameters set by name, and a procedural pose written onto named bones.
#pragma once

#include "platform/base.h"
#include "base/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

/// The kinds of animation parameter.
enum class AnimParamKind : std::uint8_t
{
    float_,
    bool_,
    trigger,
};

/// Drives a character's (or a practice target's) pose from parameters the game sets by name.
///
/// Every frame the pose is written as local rotations onto the bone objects below the animator's object, found by
/// name once, on creation: "hips", "spine", "head", "arm_l", "arm_r", "leg_l", "leg_r" and `down_bone`. A missing
/// bone is simply not posed. Each bone's pose is its rest rotation (the one it was created with) times an offset:
/// - a walk cycle from the floats "x" (sideways) and "z" (forward), in metres per second in the object's frame:
///   legs swing about the axis across the direction of travel, the arms counter-swing while no weapon pose holds
///   them;
/// - a weapon pose from the float "wtype" (0 one-handed gun, 1 and 2 two-handed guns, 3 launcher on the shoulder),
///   blended in over about 1 / blend_per_second seconds;
/// - a recoil kick of the arms and spine each time the trigger "shoot" is set, fading over recoil_seconds;
/// - a lying pose while the bool "down" is true: `down_bone` turns back by 90 degrees about its x axis, taking
///   down_seconds to go down or come up.
/// Parameters need no declaration: setting one makes it; reading an unknown one gives 0 or false.
class Animator : public Component
{
public:
    /// Metres travelled per full walk cycle (two steps); > 0.
    float stride_length = 1.4f;
    /// Leg swing at full walking speed, degrees either way.
    float swing_degrees = 32;
    /// Speed in metres per second at which the swing reaches its full size.
    float full_swing_speed = 3;
    /// The float parameter that picks an arm pose by its rounded value (the character's weapon); empty: no arm
    /// poses, the arms hang.
    std::string pose_parameter;
    /// Arm pitch of each pose, degrees, indexed by the pose parameter; negative raises the arm to the front.
    std::vector<float> right_arm_poses;
    std::vector<float> left_arm_poses;
    /// The pose (right, left) for a value the tables do not cover.
    Vec2 other_arm_pose{0, 0};
    /// How fast the arms follow the pose parameter, per second.
    float blend_per_second = 10;
    /// Upward kick of the arms on "shoot", degrees, and how long it takes to fade.
    float recoil_degrees = 14;
    float recoil_seconds = 0.15f;
    /// The bone that "down" lays back, and the seconds that takes.
    std::string down_bone = "pivot";
    float down_seconds = 0.25f;

    void on_create() override;
    void on_frame() override;
    void dump_state(DumpWriter& out) const override;

    void set_float(std::string_view name, float value);
    /// The same for a caller that sets one parameter every frame: `place` (-1 at first) remembers where it is kept,
    /// so the next call finds it without a search.
    void set_float(std::string_view name, float value, int& place);
    /// 0 for an unknown or non-float parameter.
    [[nodiscard]] float get_float(std::string_view name) const;
    void set_bool(std::string_view name, bool value);
    /// False for an unknown or non-bool parameter.
    [[nodiscard]] bool get_bool(std::string_view name) const;
    /// Sets the trigger; the pose consumes it at its next frame.
    void set_trigger(std::string_view name);
    void reset_trigger(std::string_view name);
    /// Whether the trigger is set and not yet consumed.
    [[nodiscard]] bool get_trigger(std::string_view name) const;
    /// How many times the trigger was set since creation; 0 for an unknown one.
    [[nodiscard]] int trigger_count(std::string_view name) const;

    /// The bone objects found on creation, in the order of the list above (missing ones left out).
    [[nodiscard]] std::size_t bone_count() const { return bones_.size(); }
    /// How far the lying pose is, 0 (upright) to 1 (lying).
    [[nodiscard]] float down_amount() const { return down_; }

private:
    [[nodiscard]] Vec2 arm_pose_target();

    struct Parameter
    {
        std::string name;
        AnimParamKind kind = AnimParamKind::float_;
        float value = 0;
        int set_count = 0;
    };
    enum class BoneRole : std::uint8_t
    {
        hips,
        spine,
        head,
        arm_l,
        arm_r,
        leg_l,
        leg_r,
        down,
    };
    static constexpr std::size_t role_count = std::size_t(BoneRole::down) + 1;
    struct Bone
    {
        Ref<SceneObject> object;
        BoneRole role = BoneRole::hips;
        Quat rest;
        /// The local rotation the pose last gave the bone.
        Quat written;
    };
    /// What a frame's bone rotations are made of; the same pose gives the same rotations.
    struct Pose
    {
        float swing = 0;
        Vec3 swing_axis;
        float kick = 0;
        float arm_l_pitch = 0;
        float arm_r_pitch = 0;
        float down = 0;
        friend bool operator==(const Pose&, const Pose&) = default;
    };
    /// The offset of each bone role from its rest rotation, by role.
    using Offsets = std::array<Quat, role_count>;

    Parameter* find(std::string_view name, AnimParamKind kind);
    [[nodiscard]] const Parameter* find(std::string_view name, AnimParamKind kind) const;
    /// The parameter the pose reads every frame, by its place in params_ once found (parameters are never removed,
    /// so a place stays true); nullptr while there is none of that name yet, a miss being remembered until a
    /// parameter is added.
    Parameter* known(int& place, std::string_view name, AnimParamKind kind);
    [[nodiscard]] Offsets offsets_of(const Pose& pose) const;

    std::vector<Parameter> params_;
    // Places in params_ of what on_frame reads, -1 until found.
    int x_place_ = -1;
    int z_place_ = -1;
    int shoot_place_ = -1;
    int down_place_ = -1;
    int pose_place_ = -1;
    std::vector<Bone> bones_;
    float walk_phase_ = 0;
    float recoil_ = 0;
    float down_ = 0;
    /// Current pitch of each arm from the weapon pose, degrees (negative raises the arm forward).
    float arm_l_pitch_ = 0;
    float arm_r_pitch_ = 0;
    /// The pose the bones were last given; valid once posed_.
    Pose last_pose_;
    bool posed_ = false;
};

/// Registers "animator".
void register_animation_components(Registry& registry);

} // namespace platform
