// The draw lists of one frame: what the renderer is asked to draw, with no knowledge of scene objects.
#pragma once

#include "platform/camera.h"
#include "platform/host/icons.h"
#include "platform/base.h"
#include "base/math.h"
#include "platform/host/mesh.h"
#include "platform/host/text.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace platform
{

/// A mesh the renderer can draw: a built-in kind or one added to the renderer; value 0 is none.
struct MeshId
{
    std::uint32_t value = 0;

    /// False for none.
    [[nodiscard]] bool valid() const { return value != 0; }
    friend constexpr bool operator==(MeshId, MeshId) = default;
};

/// The id of a built-in shape.
[[nodiscard]] constexpr MeshId mesh_id(MeshKind kind) { return {std::uint32_t(kind) + 1}; }
/// Ids up to this one are built in; added meshes get larger ones.
inline constexpr std::uint32_t builtin_mesh_count = std::uint32_t(MeshKind::count_);

/// One mesh placed in the world with a flat material colour.
struct MeshInstance
{
    /// The mesh to draw; an id the renderer does not know is skipped (and counted in its stats).
    MeshId mesh = mesh_id(MeshKind::box);
    /// Local to world: the mesh's metres to the world's.
    Mat4 transform;
    /// The material's colour; alpha is ignored (meshes are opaque).
    Color color;
    /// Level geometry that rarely changes: merged with the other static instances into a few large buffers,
    /// rebuilt only when the static set changes.
    bool is_static = false;
    /// Darkens what lies under it along the light.
    bool casts_shadow = true;
};

/// A light coming from infinitely far away.
struct DirectionalLight
{
    /// The direction the light travels in (from the sun towards the ground); need not be unit length.
    Vec3 direction{-0.35f, -1.0f, 0.45f};
    Color color{1.0f, 0.97f, 0.9f, 1};
    /// Multiplies the colour; 0 leaves only the ambient light.
    float intensity = 1.0f;
};

/// A straight beam such as a laser sight, drawn as a flat strip facing the camera.
struct Line
{
    /// The ends, metres.
    Vec3 from, to;
    /// Alpha fades it.
    Color color{1, 0, 0, 1};
    /// Metres.
    float width = 0.02f;
};

/// A soft round sprite facing the camera.
struct Particle
{
    /// Centre, metres.
    Vec3 position;
    /// Diameter in metres.
    float size = 0.2f;
    /// Alpha fades it.
    Color color;
    /// Adds light (flashes, sparks) instead of covering what is behind (smoke, blood).
    bool additive = false;
};

/// A splat laid flat on a surface; its colour's alpha fades it.
struct Decal
{
    /// Centre on the surface, metres.
    Vec3 position;
    /// The surface's normal at `position`; need not be unit length.
    Vec3 normal = Vec3::up();
    /// Diameter in metres.
    float size = 0.5f;
    /// Alpha fades it (old blood).
    Color color{0.5f, 0, 0, 1};
    /// Turn about the normal, radians, so repeated splats do not look stamped.
    float rotation = 0;
};

/// Which edge a partly filled image keeps.
enum class FillDirection : std::uint8_t
{
    left_to_right,
    right_to_left,
    bottom_to_top,
    top_to_bottom,
};

/// A screen rectangle: flat colour, rounded panel or icon, optionally only partly filled.
struct UiQuad
{
    /// Pixels, bottom-left origin.
    Rect rect;
    /// Tints the icon or fills the panel; alpha blends it over what is below.
    Color color;
    /// Pixels; clamped to half the shorter side.
    float corner_radius = 0;
    /// Draws the icon tinted by `color` instead of a flat panel; none draws the panel.
    IconId icon;
    /// The part shown, in [0, 1] (health and armour bars).
    float fill = 1;
    /// The edge the fill starts from.
    FillDirection fill_direction = FillDirection::left_to_right;
    /// Nothing outside this rectangle is drawn (scrolled lists); none draws everywhere.
    std::optional<Rect> clip;
};

/// A text label placed in a rectangle.
struct UiText
{
    /// Pixels, bottom-left origin; lines align within its width and the block within its height.
    Rect rect;
    /// UTF-8. Not copied: it must stay valid until the renderer's draw returns.
    std::string_view text;
    /// Em size, pixels.
    float size = 16;
    Color color;
    TextAlign align = TextAlign::left;
    VerticalAlign vertical_align = VerticalAlign::top;
    /// Breaks lines at the rectangle's width; otherwise lines run past it.
    bool wrap = true;
    /// An outline around each glyph (overhead labels); width in pixels, 0 for none.
    Color outline_color{0, 0, 0, 1};
    float outline_width = 0;
    /// Nothing outside this rectangle is drawn; none draws everywhere.
    std::optional<Rect> clip;
};

/// One element of the interface list.
using UiElement = std::variant<UiQuad, UiText>;

/// Everything drawn in one frame. Fill it each frame after clear(), which keeps every list's capacity so a steady
/// frame allocates nothing.
struct RenderFrame
{
    /// The camera; its viewport is also the size of the screen the interface is laid out on.
    Camera camera;
    /// What empty parts of the screen show; distant geometry fades towards it.
    Color sky{0.55f, 0.7f, 0.85f, 1};
    DirectionalLight light;
    /// Light reaching every surface, also in shadow.
    Color ambient{0.42f, 0.45f, 0.5f, 1};
    /// Distance in metres where the fade towards the sky starts; 0 for none.
    float fog_start = 60;
    /// Distance in metres where only the sky colour is left.
    float fog_end = 220;

    /// The world's lists; their order does not matter.
    std::vector<MeshInstance> meshes;
    std::vector<Line> lines;
    std::vector<Particle> particles;
    std::vector<Decal> decals;
    /// Drawn in order on top of the world, later elements over earlier ones.
    std::vector<UiElement> ui;

    /// Appends to the matching list.
    void add(const MeshInstance& m) { meshes.push_back(m); }
    void add(const UiQuad& q) { ui.emplace_back(q); }
    void add(const UiText& t) { ui.emplace_back(t); }
    /// Empties every list and keeps the camera, light and colours.
    void clear();
    /// A digest of the static instances (mesh, transform, colour, shadow flag) in order; equal digests mean the
    /// merged static buffers can be kept.
    [[nodiscard]] std::uint64_t static_digest() const;
};

} // namespace platform
