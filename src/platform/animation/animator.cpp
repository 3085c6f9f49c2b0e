// The Animator's parameters and its procedural pose: walk cycle, weapon pose, recoil and the lying pose.
#include "platform/animation.h"

#include "platform/dump.h"
#include "platform/registry.h"
#include "platform/world.h"

#include <cmath>

namespace platform
{

namespace
{
// Turns named parameters into bone rotations once per frame. on_create() has to run first, as it
// collects the bones and their rest rotations; setters add a parameter on first use. on_frame()
// reads the parameters, advances the walk, recoil, arm and lying state, and packs the outcome into
// a Pose, which offsets_of() turns into one rotation per role. The list of parameters only grows,
// which is what lets known() remember places in it.
constexpr float two_pi = 6.28318530718f;

// Depth first: a child is tested before its own children, but a match deep under an earlier child
// wins over a later sibling. The starting object itself is not tested.
SceneObject* find_descendant(SceneObject& under, std::string_view name)
{
    for (std::size_t i = 0; i < under.child_count(); ++i)
    {
        SceneObject* c = under.child(i);
        if (c->name() == name)
            return c;
        if (SceneObject* deeper = find_descendant(*c, name))
            return deeper;
    }
    return nullptr;
}

// Stops at the target instead of passing it: from 0.9 towards 1 with a step of 0.2 gives 1.
float move_towards(float from, float to, float step)
{
    if (from < to)
        return std::min(to, from + step);
    return std::max(to, from - step);
}

} // namespace

void Animator::on_create()
{
    static const std::pair<const char*, BoneRole> names[] = {
        {"hips", BoneRole::hips},   {"spine", BoneRole::spine}, {"head", BoneRole::head},
        {"arm_l", BoneRole::arm_l}, {"arm_r", BoneRole::arm_r}, {"leg_l", BoneRole::leg_l},
        {"leg_r", BoneRole::leg_r}};
    bones_.clear();
    // Makes the next on_frame() write every bone, even if its pose equals the last one.
    posed_ = false;
    // The rotation a bone has at this moment becomes its rest, so this must run before any pose is
    // written to it.
    for (const auto& [name, role] : names)
        if (SceneObject* o = find_descendant(object(), name))
            bones_.push_back({Ref<SceneObject>(o), role, o->local_rotation(), o->local_rotation()});
    if (!down_bone.empty())
        if (SceneObject* o = find_descendant(object(), down_bone))
            bones_.push_back({Ref<SceneObject>(o), BoneRole::down, o->local_rotation(), o->local_rotation()});
}

// Name and kind together are the key, so a float and a bool of the same name are two separate
// parameters. The pointer leads into params_ and may dangle once a parameter is added.
Animator::Parameter* Animator::find(std::string_view name, AnimParamKind kind)
{
    for (Parameter& p : params_)
        if (p.kind == kind && p.name == name)
            return &p;
    return nullptr;
}

const Animator::Parameter* Animator::find(std::string_view name, AnimParamKind kind) const
{
    for (const Parameter& p : params_)
        if (p.kind == kind && p.name == name)
            return &p;
    return nullptr;
}

Animator::Parameter* Animator::known(int& place, std::string_view name, AnimParamKind kind)
{
    // Parameters are never removed or reordered, so a place found once stays true and its name needs no compare.
    if (place >= 0 && std::size_t(place) < params_.size() && params_[std::size_t(place)].kind == kind)
    {
        ARENA_ASSERT(params_[std::size_t(place)].name == name, "a remembered parameter place asked for another name");
        return &params_[std::size_t(place)];
    }
    // A miss is remembered with the count of parameters it looked through: none can be found before one is added.
    if (place < -1 && std::size_t(-place - 2) == params_.size())
        return nullptr;
    Parameter* p = find(name, kind);
    // With 3 parameters a miss stores -5, and the test above turns that back into 3 and skips the
    // search. Once a fourth is added the counts differ and the search runs again.
    place = p ? int(p - params_.data()) : -2 - int(params_.size());
    return p;
}

void Animator::set_float(std::string_view name, float value)
{
    int place = -1;
    set_float(name, value, place);
}

void Animator::set_float(std::string_view name, float value, int& place)
{
    // A NaN let through here would reach walk_phase_, which builds on its own last value and so
    // would stay NaN.
    if (!std::isfinite(value))
    {
        world().log().warning("animation", "non-finite value for \"" + std::string(name) + "\" on " +
                                               object().path() + " ignored");
        return;
    }
    Parameter* p = known(place, name, AnimParamKind::float_);
    if (!p)
    {
        p = &params_.emplace_back(Parameter{std::string(name), AnimParamKind::float_});
        // Replaces the miss that known() has just stored, so the next call goes straight to the
        // new entry.
        place = int(params_.size() - 1);
    }
    p->value = value;
    ++p->set_count;
}

float Animator::get_float(std::string_view name) const
{
    const Parameter* p = find(name, AnimParamKind::float_);
    return p ? p->value : 0.0f;
}

void Animator::set_bool(std::string_view name, bool value)
{
    Parameter* p = find(name, AnimParamKind::bool_);
    if (!p)
        p = &params_.emplace_back(Parameter{std::string(name), AnimParamKind::bool_});
    p->value = value ? 1.0f : 0.0f;
    ++p->set_count;
}

bool Animator::get_bool(std::string_view name) const
{
    const Parameter* p = find(name, AnimParamKind::bool_);
    return p && p->value != 0;
}

void Animator::set_trigger(std::string_view name)
{
    Parameter* p = find(name, AnimParamKind::trigger);
    if (!p)
        p = &params_.emplace_back(Parameter{std::string(name), AnimParamKind::trigger});
    p->value = 1;
    // Counts every call, while value is just a pending flag: two calls before a frame give one
    // kick but a count of 2.
    ++p->set_count;
}

void Animator::reset_trigger(std::string_view name)
{
    // Takes back a pending trigger but leaves set_count alone, and does not create an unknown one.
    if (Parameter* p = find(name, AnimParamKind::trigger))
        p->value = 0;
}

bool Animator::get_trigger(std::string_view name) const
{
    const Parameter* p = find(name, AnimParamKind::trigger);
    return p && p->value != 0;
}

int Animator::trigger_count(std::string_view name) const
{
    const Parameter* p = find(name, AnimParamKind::trigger);
    return p ? p->set_count : 0;
}

Animator::Offsets Animator::offsets_of(const Pose& pose) const
{
    auto about = [](float degrees, Vec3 axis) { return Quat::angle_axis(degrees * deg_to_rad, axis); };
    // An arm held up by a weapon swings less with the stride.
    auto arm = [&](float pitch, float counter_swing) {
        // Falls from 1 for a hanging arm to 0 at 60 degrees either way; a pitch of -30 leaves half
        // the swing.
        float free = 1.0f - clamp01(std::abs(pitch) / 60.0f);
        // Only an arm raised by more than 1 degree kicks: a pitch of -80 with a kick of 14 gives
        // -94, while a hanging arm stays put.
        float raised = pitch < -1 ? pitch - pose.kick : pitch;
        return about(raised, Vec3::right()) * about(counter_swing * free, pose.swing_axis);
    };
    Offsets o;
    o[std::size_t(BoneRole::leg_l)] = about(pose.swing, pose.swing_axis);
    // The same turn the other way about the same axis.
    o[std::size_t(BoneRole::leg_r)] = conjugate(o[std::size_t(BoneRole::leg_l)]);
    // Each arm swings against the leg on its own side: a left leg at 32 degrees puts a free left
    // arm at -25.6.
    o[std::size_t(BoneRole::arm_l)] = arm(pose.arm_l_pitch, -pose.swing * 0.8f);
    o[std::size_t(BoneRole::arm_r)] = arm(pose.arm_r_pitch, pose.swing * 0.8f);
    o[std::size_t(BoneRole::spine)] = about(-pose.kick * 0.3f, Vec3::right());
    o[std::size_t(BoneRole::hips)] = about(pose.swing * 0.1f, Vec3::up());
    o[std::size_t(BoneRole::head)] = Quat::identity();
    o[std::size_t(BoneRole::down)] = about(-90.0f * pose.down, Vec3::right());
    return o;
}

void Animator::on_frame()
{
    const float dt = world().time().delta();
    // known() never adds a parameter, so this pointer stays good through the lookups that follow.
    const Parameter* x = known(x_place_, "x", AnimParamKind::float_);
    const Parameter* z = known(z_place_, "z", AnimParamKind::float_);
    Vec3 velocity{x ? x->value : 0.0f, 0, z ? z->value : 0.0f};
    float speed = length(velocity);
    // At 1.4 m/s with a stride of 1.4 m the phase makes one full turn per second. fmod keeps it
    // small, so that float steps do not lose precision over a long walk.
    if (stride_length > 0)
        walk_phase_ = std::fmod(walk_phase_ + speed / stride_length * two_pi * dt, two_pi);
    // Half the full speed gives half the swing, 16 of 32 degrees. With a full_swing_speed of 0 or
    // less the swing has its full size at any speed.
    float amount = full_swing_speed > 0 ? clamp01(speed / full_swing_speed) : 1.0f;
    float swing = swing_degrees * amount * std::sin(walk_phase_);
    // The velocity turned a quarter about the vertical; moving along z gives the x axis. Near
    // standstill there is no direction to normalize, so a fixed axis is used.
    Vec3 swing_axis = speed > 1e-3f ? normalized(Vec3{velocity.z, 0, -velocity.x}) : Vec3::right();

    if (Parameter* shoot = known(shoot_place_, "shoot", AnimParamKind::trigger); shoot && shoot->value != 0)
    {
        // Clearing the flag makes one setting give one kick. The timer starts full and first
        // shrinks on the next frame without a new shot.
        shoot->value = 0;
        recoil_ = recoil_seconds;
    }
    else
        recoil_ = std::max(0.0f, recoil_ - dt);

    Vec2 target = arm_pose_target();
    // The share of the remaining gap closed this frame: 0.2 for 10 per second and 0.02 s. The
    // clamp stops a long frame from swinging the arms past their target.
    float blend = clamp01(blend_per_second * dt);
    arm_r_pitch_ += (target.x - arm_r_pitch_) * blend;
    arm_l_pitch_ += (target.y - arm_l_pitch_) * blend;

    // For 0.25 s and frames of 0.05 s the step is 0.2, so lying down takes five frames; a time of
    // 0 or less does it in one.
    float down_step = down_seconds > 0 ? dt / down_seconds : 1.0f;
    const Parameter* down = known(down_place_, "down", AnimParamKind::bool_);
    down_ = move_towards(down_, down && down->value != 0 ? 1.0f : 0.0f, down_step);

    const Pose pose{.swing = swing,
                    .swing_axis = swing_axis,
                    .kick = recoil_seconds > 0 ? recoil_degrees * (recoil_ / recoil_seconds) : 0.0f,
                    .arm_l_pitch = arm_l_pitch_,
                    .arm_r_pitch = arm_r_pitch_,
                    .down = down_};
    // A character standing still keeps the pose of its last frame: the bones keep what was written then, unless
    // something else turned one of them since.
    if (posed_ && pose == last_pose_)
    {
        for (const Bone& b : bones_)
            if (SceneObject* o = b.object.get(); o && o->local_rotation() != b.written)
                o->set_local_rotation(b.written);
        return;
    }
    const Offsets offsets = offsets_of(pose);
    for (Bone& b : bones_)
        if (SceneObject* o = b.object.get())
        {
            // Built from the rest rotation and not from the current one, so offsets do not add up
            // from frame to frame.
            o->set_local_rotation(b.rest * offsets[std::size_t(b.role)]);
            // Read back from the object, so the standing-still check compares with what the object
            // itself reports.
            b.written = o->local_rotation();
        }
    last_pose_ = pose;
    posed_ = true;
}

Vec2 Animator::arm_pose_target()
{
    const Parameter* p = pose_parameter.empty() ? nullptr : known(pose_place_, pose_parameter, AnimParamKind::float_);
    if (!p)
        return {0, 0};
    // Rounds to the nearest index, so 1.6 picks pose 2. A negative index, or one beyond either
    // table, falls through to other_arm_pose.
    long pose = std::lround(p->value);
    if (pose >= 0 && std::size_t(pose) < right_arm_poses.size() && std::size_t(pose) < left_arm_poses.size())
        return {right_arm_poses[std::size_t(pose)], left_arm_poses[std::size_t(pose)]};
    return other_arm_pose;
}

void Animator::dump_state(DumpWriter& out) const
{
    out.begin("parameters");
    for (const Parameter& p : params_)
    {
        // A trigger is dumped as its count, because on_frame() clears the pending flag of "shoot"
        // and the dump would miss it.
        if (p.kind == AnimParamKind::float_)
            out.field(p.name, p.value);
        else if (p.kind == AnimParamKind::bool_)
            out.field(p.name, p.value != 0);
        else
            out.field(p.name, p.set_count);
    }
    out.end();
    out.field("bones", int(bones_.size()));
}

void register_animation_components(Registry& r)
{
    r.add<Animator>("animator").fields([](Animator& a, Fields& f) {
        f.read("stride_length", a.stride_length);
        f.read("swing_degrees", a.swing_degrees);
        f.read("full_swing_speed", a.full_swing_speed);
        f.read("blend_per_second", a.blend_per_second);
        f.read("recoil_degrees", a.recoil_degrees);
        f.read("recoil_seconds", a.recoil_seconds);
        f.read("down_bone", a.down_bone);
        f.read("down_seconds", a.down_seconds);
        f.read("pose_parameter", a.pose_parameter);
        f.read("right_arm_poses", a.right_arm_poses);
        f.read("left_arm_poses", a.left_arm_poses);
        f.read("other_arm_pose", a.other_arm_pose);
        // Checked after all fields are read, since it compares two of them.
        if (a.right_arm_poses.size() != a.left_arm_poses.size())
            f.fail("left_arm_poses", "needs as many poses as right_arm_poses");
        // Code that changes the field later bypasses this check; on_frame() then merely holds the
        // walk phase still.
        if (a.stride_length <= 0)
            f.fail("stride_length", "must be above 0");
    });
}

} // namespace platform
