// Turning a World into the renderer's draw lists: the scene's meshes, light, camera and effects, then the interface.
// No GL here, so the walk is tested headless; the window layer hands the filled frame to the Renderer.
#pragma once

#include "platform/host/icons.h"
#include "platform/base.h"
#include "base/math.h"
#include "platform/host/render.h"
#include "platform/host/text.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform
{

class World;
class SceneObject;
class ParticleEmitter;

/// How the presenter simulates and draws what lasts between frames.
struct PresentDef
{
    /// Most particles alive at once; a burst beyond it is cut short.
    std::size_t max_particles = 4096;
    /// Longest particle step, seconds: a stalled frame must not fling sparks through the walls.
    float max_step = 0.1f;
    /// Seed of the presenter's own random numbers (particle directions). The World's are never touched, so a
    /// windowed game makes the same choices as a headless one.
    std::uint64_t seed = 0x6a09e667f3bcc909ull;
    /// Seconds per blink of a text caret (half on, half off).
    float caret_period = 1.0f;
    /// Width of a text caret in reference pixels of its canvas.
    float caret_width = 2.0f;
};

/// Fills one RenderFrame per frame from a World and keeps the particles in flight between frames.
///
/// The scene: active objects only (an inactive object hides its subtree), enabled components only, canvases
/// skipped. Every MeshRenderer becomes a MeshInstance (object's world matrix times its offset, rotation and size),
/// in hierarchy order. The first enabled CameraComponent in hierarchy order gives the camera; without one, a
/// fallback view looks down at the middle of the meshes from above a corner. The first enabled LightComponent gives
/// the sun, the ambient colour and (when its alpha is not 0) the sky; without one the RenderFrame's defaults apply.
/// LineRenderers, DecalComponents and the particles of ParticleEmitters follow.
///
/// The interface: every canvas in sort order (ties in creation order), each walked depth first in hierarchy order,
/// an object's image before its label before its children; a focused text input's caret after its children.
/// A button tints its image with its normal, hover or pressed colour (multiplied, like the engine editors do).
///
/// A steady frame allocates nothing: the frame's and the presenter's lists keep their capacity.
class ScenePresenter
{
public:
    explicit ScenePresenter(PresentDef def = {});

    /// Clears `frame` and fills it from `world` after that world's step. The viewport is the UI's screen size.
    /// `font` measures text for carets (null: no caret); `icons` resolves image icons by name (null, or a name it
    /// does not know: the image draws as its flat shape). Text elements point into the World's labels: draw the
    /// frame before the World steps again.
    void build(World& world, RenderFrame& frame, Font* font, const IconAtlas* icons);

    /// Particles alive after the last build.
    [[nodiscard]] std::size_t particle_count() const { return particles_.size(); }
    /// True when the last build found no enabled camera and placed the fallback view.
    [[nodiscard]] bool used_fallback_view() const { return fallback_view_; }
    /// Drops every particle in flight (a new scene starts clean).
    void clear_particles() { particles_.clear(); }

private:
    struct LiveParticle
    {
        Vec3 position, velocity;
        float age = 0, lifetime = 1, gravity = 0;
        float size0 = 0.2f, size1 = 0.05f;
        Color color0, color1;
        bool additive = true;
        /// Born in this frame's walk: shown as it leaves the emitter, aged from the next frame on.
        bool fresh = true;
    };

    void walk_object(const SceneObject& o, const Mat4& parent, RenderFrame& frame, float dt);
    void emit(ParticleEmitter& emitter, const Mat4& world, int count);
    void step_particles(float dt, RenderFrame& frame);
    void place_fallback_view(RenderFrame& frame) const;
    void walk_ui(World& world, RenderFrame& frame);
    void walk_ui_object(const SceneObject& o, RenderFrame& frame, float group_alpha);
    [[nodiscard]] float random01();

    PresentDef def_;
    std::vector<LiveParticle> particles_;
    std::vector<const SceneObject*> canvases_;
    std::uint64_t random_state_;
    Font* font_ = nullptr;
    const IconAtlas* icons_ = nullptr;
    double blink_clock_ = 0;
    // The Ui's smallest text on this frame's screen.
    float min_text_px_ = 0;
    Color camera_sky_, light_sky_;
    bool found_camera_ = false;
    bool found_light_ = false;
    bool fallback_view_ = false;
    std::size_t scene_name_hash_ = 0;
};

} // namespace platform
