// The OpenGL 3.3 renderer: draws a RenderFrame (world, effects, interface) and captures the screen to PNG.
#pragma once

#include "platform/base.h"
#include "base/log.h"
#include "platform/host/mesh.h"
#include "platform/host/render.h"
#include "base/result.h"
#include "platform/host/text.h"

#include <memory>
#include <string>

namespace platform
{

class Window;

/// How to set the renderer up.
struct RendererDef
{
    /// The interface font; a missing file is an error naming it.
    std::string font_path = std::string(default_font_path);
    /// Side of the shadow map in texels; 0 turns shadows off.
    int shadow_map_size = 2048;
    /// Half the side in metres of the square around the camera's focus that receives shadows.
    float shadow_range = 30;
    /// The distance in front of the camera, metres, that the shadowed square is centred on.
    float shadow_focus = 14;
};

/// Counts of the last draw().
struct RenderStats
{
    /// GL draw calls issued (clears not counted).
    int draw_calls = 0;
    /// Vertices merged into the static buffers, and how many times those were rebuilt since creation.
    int static_vertices = 0;
    int static_rebuilds = 0;
    /// Non-static mesh instances drawn, and interface quads (a glyph is one quad).
    int dynamic_instances = 0;
    int ui_quads = 0;
    /// Instances skipped because their mesh id is unknown.
    int skipped_instances = 0;
    /// Time spent in our own code building instance, effect and interface data (text layout included) before
    /// handing it to the driver, microseconds.
    double build_microseconds = 0;
    /// The first OpenGL error code the frame raised; 0 for none.
    unsigned gl_error = 0;
};

/// Draws frames into the window's back buffer; lives no longer than the window whose context it uses.
class Renderer
{
public:
    /// Compiles the shaders, uploads the built-in meshes, the icon atlas and the font. Errors name the font file or
    /// give the shader compiler's log.
    static Result<std::unique_ptr<Renderer>> create(Window& window, const RendererDef& def, Log& log);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Adds a mesh of the game's own (a character part, say) and returns its id; none for an empty mesh.
    MeshId add_mesh(const MeshData& mesh);

    /// Draws the frame: shadows, lit meshes, decals, lines, particles, then the interface on top. The viewport is
    /// frame.camera.viewport; a size below one pixel draws nothing. Reuses its buffers: a frame like the last one
    /// allocates nothing, and static meshes are re-merged only when their set changes.
    void draw(const RenderFrame& frame);
    /// The counts of the last draw().
    [[nodiscard]] const RenderStats& stats() const;

    /// Writes what draw() left in the back buffer to a PNG file; call it before Window::swap().
    Status capture_png(const std::string& path) const;

    /// The interface font, for measuring text the way it will be drawn.
    [[nodiscard]] Font& font();
    /// The icons a UiQuad can name.
    [[nodiscard]] const IconAtlas& icons() const;

private:
    struct Impl;
    explicit Renderer(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace platform
