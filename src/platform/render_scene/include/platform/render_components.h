// What the scene shows, as components: meshes with a colour, the camera, the light, lines, particles and decals.
// They hold data only; the window layer walks them each frame into its draw lists, and headless runs ignore them.
#pragma once

#include "platform/camera.h"
#include "platform/base.h"
#include "base/math.h"
#include "platform/draw_types.h"
#include "platform/scene.h"

#include <string>

namespace platform
{

/// A generated mesh drawn at its object's transform, with an extra local offset, rotation and size.
class MeshRenderer : public Component
{
public:
    void on_create() override { designer_color_ = color; }
    /// Back to the designer's colour.
    void on_reuse() override { color = designer_color_; }

    MeshKind mesh = MeshKind::box;
    /// The material's colour; skins and customisation change it.
    Color color{0.8f, 0.8f, 0.8f, 1};
    Vec3 offset;
    Quat rotation;
    Vec3 size{1, 1, 1};
    bool casts_shadow = true;
    /// Never moves after the level loads, so it can be batched with the level.
    bool is_static = false;

private:
    Color designer_color_;
};

/// The camera the frame is drawn from (the first enabled one, in hierarchy order).
class CameraComponent : public Component
{
public:
    float fov_degrees = 60;
    float near_plane = 0.1f;
    float far_plane = 300;
    Color sky{0.55f, 0.7f, 0.85f, 1};
};

/// What `camera` shows on a screen of `viewport` pixels: the view the window draws, for projecting points onto the
/// screen and casting rays through screen points, headless runs included. The drawn view is the first enabled
/// camera in hierarchy order, which World::find_component<CameraComponent>() also finds.
[[nodiscard]] Camera view_of(const CameraComponent& camera, Vec2 viewport);

/// The scene's sun and ambient light.
class LightComponent : public Component
{
public:
    Vec3 direction{-0.35f, -1.0f, 0.45f};
    Color color{1.0f, 0.97f, 0.9f, 1};
    float intensity = 1;
    Color ambient{0.42f, 0.45f, 0.5f, 1};
    /// The level's sky, cleared behind everything; alpha 0 (the default) leaves the camera's own sky.
    Color sky{0, 0, 0, 0};
};

/// A straight line from the object along its forward axis (a laser sight), or between two set points.
class LineRenderer : public Component
{
public:
    Color color{1, 0, 0, 0.8f};
    float width = 0.02f;
    float length = 30;
    /// When set, the line runs from `from` to `to` in world space instead.
    bool use_points = false;
    Vec3 from, to;
};

/// A burst of particles when the object is enabled (muzzle flash, impacts, the explosion), or a steady stream.
/// Particles leave from the object's position in a cone around its forward axis and live on by themselves, so an
/// effect object may be destroyed while its sparks still fly.
class ParticleEmitter : public Component
{
public:
    void on_enable() override { burst_pending_ = true; }
    /// A reused emitter bursts again as it comes on, with no stream owed from its last life.
    void on_reuse() override { rate_carry = 0; }
    /// True once after each enable; the window layer emits the burst when it sees it. Headless runs never ask.
    bool take_burst()
    {
        bool b = burst_pending_;
        burst_pending_ = false;
        return b;
    }

    Color color{1, 0.8f, 0.3f, 1};
    /// The colour and diameter (metres) a particle has at the end of its life; it blends there from the start.
    Color end_color{1, 0.3f, 0.1f, 0};
    float size = 0.2f;
    float end_size = 0.05f;
    /// Particles per enable.
    int burst = 12;
    /// Particles per second while the object is active; 0 for bursts only.
    float rate = 0;
    /// Seconds.
    float lifetime = 0.4f;
    /// Metres per second at birth.
    float speed = 3;
    /// Half-angle of the cone around the object's forward axis, degrees; 180 sprays all round.
    float spread = 180;
    /// Downward acceleration, metres per second squared (smoke rises with a negative value).
    float gravity = 0;
    bool additive = true;
    /// Fraction of a particle the steady stream still owes; presentation state.
    float rate_carry = 0;

private:
    bool burst_pending_ = false;
};

/// A mark flat on a surface; its colour's alpha fades it (blood).
class DecalComponent : public Component
{
public:
    void on_create() override { designer_color_ = color; }
    /// Back to the designer's colour (a fade changes it).
    void on_reuse() override { color = designer_color_; }

    Color color{0.45f, 0.02f, 0.02f, 1};
    float size = 0.6f;

private:
    Color designer_color_;
};

/// Registers "mesh_renderer", "camera", "light", "line_renderer", "particles" and "decal".
void register_render_components(Registry& registry);

} // namespace platform
