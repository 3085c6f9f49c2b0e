// The renderer's private state, shared by the files of its passes (scene, effects, interface).
#pragma once

#include "platform/host/icons.h"
#include "platform/host/renderer.h"
#include "gl.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace platform
{

namespace detail
{

struct MeshVertex
{
    float position[3];
    float normal[3];
};

// Already in world space, with the colour stored per vertex, so differently coloured meshes can
// share one draw call.
struct StaticVertex
{
    float position[3];
    float normal[3];
    std::uint8_t color[4];
};

// Copied to the GPU as it is: a column-major matrix, then the colour. bind_instances takes its
// offsets from this layout.
struct InstanceData
{
    float model[16];
    float color[4];
};

struct EffectVertex
{
    float position[3];
    float color[4];
    // The first two values are coordinates centred on 0; the third picks the mask in the effect
    // shader.
    float uv_shape[3];
};

// The attribute set-up assumes six groups of four floats with nothing between them.
struct UiVertex
{
    // Position in pixels from the bottom left, then texture coordinates.
    float pos_uv[4];
    float color[4];
    // Offset from the box's centre, then the box's half size; the rounded corners are worked out
    // from these.
    float local_half[4];
    // Corner radius, mode (0 box, 1 icon, 2 glyph), outline width, and the factor that turns a
    // glyph's stored distance into pixels.
    float radius_mode_width_scale[4];
    float outline[4];
    // Left, bottom, right and top in window pixels; the right and top edges are excluded.
    float clip[4];
};

struct GpuMesh
{
    // Kept after the upload because rebuild_static transforms these vertices on the CPU.
    MeshData cpu;
    GlVertexArray vao;
    GlBuffer vertices;
    GlBuffer indices;
    GLsizei index_count = 0;
};

// Where each mesh's instances sit in this frame's instance buffer: shadow casters first, then the rest.
struct InstanceRange
{
    std::uint32_t first = 0;
    // Part of count, not in addition to it.
    std::uint32_t casters = 0;
    std::uint32_t count = 0;
};

// Adds the time from its creation to stop() to a counter of microseconds.
class BuildTimer
{
public:
    explicit BuildTimer(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    // Adds the whole time since creation, so call it once; without a call nothing is added. The
    // counter is held by reference and must still exist.
    void stop()
    {
        total_ += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

// A location of -1 is one GL ignores silently, so a uniform the compiler dropped needs no special
// case. build_programs fills these by position.
struct Uniforms
{
    GLint view_projection = -1, light_matrix = -1, normal_offset = -1, to_light = -1, light_color = -1, ambient = -1,
          sky = -1, camera = -1, fog = -1, shadows = -1, shadow_texel = -1, shadow_map = -1;
};

} // namespace detail

struct Renderer::Impl
{
    Impl(Log& l) : log(l) {}

    // Held by reference, so the log must outlive the renderer.
    Log& log;
    RendererDef def;
    std::unique_ptr<Font> font;
    IconAtlas icons;
    RenderStats stats;

    detail::GlProgram mesh_program, shadow_program, effect_program, ui_program;
    detail::Uniforms mesh_uniforms;
    GLint shadow_light_matrix = -1, effect_view_projection = -1, ui_screen = -1, ui_icons = -1, ui_glyphs = -1;

    std::vector<detail::GpuMesh> meshes;

    // Instanced meshes.
    detail::GlBuffer instance_buffer;
    std::size_t instance_capacity = 0;
    std::vector<detail::InstanceData> instances;
    std::vector<detail::InstanceRange> ranges;
    // The next free slot for each mesh while gather_instances fills the instance array.
    std::vector<std::uint32_t> cursor;

    // Static geometry merged into one buffer: shadow casters' indices first.
    std::uint64_t static_digest = 0;
    bool static_built = false;
    detail::GlVertexArray static_vao;
    detail::GlBuffer static_vertices, static_indices;
    // Counted in indices. The casters are a prefix of the total, so the shadow pass draws from the
    // same start and stops earlier.
    GLsizei static_index_count = 0, static_caster_index_count = 0;

    // Shadow map.
    detail::GlFramebuffer shadow_fbo;
    detail::GlTexture shadow_texture;
    // 0 means shadows are off, whether by choice or because set-up failed.
    int shadow_size = 0;
    // Written by shadow_pass and read by mesh_pass in the same frame.
    Mat4 light_matrix;

    // Effects.
    detail::GlVertexArray effect_vao;
    detail::GlBuffer effect_buffer;
    std::size_t effect_capacity = 0;
    std::vector<detail::EffectVertex> effect_vertices;

    // Interface.
    detail::GlVertexArray ui_vao;
    detail::GlBuffer ui_buffer, quad_indices;
    std::size_t ui_capacity = 0;
    std::size_t quad_index_quads = 0;
    std::vector<detail::UiVertex> ui_vertices;
    TextLayout layout;
    detail::GlTexture icon_texture, glyph_texture;
    std::uint64_t glyph_version = 0;

    // The size of the last frame accepted by draw(); 0 until then, which capture_png reports as an
    // error.
    int viewport_w = 0, viewport_h = 0;
    bool reported_gl_error = false;

    Status init();
    Status build_programs();
    void create_shadow_map();
    MeshId add_mesh(MeshData mesh);

    void draw_call(GLenum mode, GLsizei count, GLsizei instances = 1);
    void bind_instances(std::uint32_t first);

    // scene_pass.cpp
    void rebuild_static(const RenderFrame& frame);
    void gather_instances(const RenderFrame& frame);
    void shadow_pass(const RenderFrame& frame);
    void mesh_pass(const RenderFrame& frame);

    // effects_pass.cpp
    void effects_pass(const RenderFrame& frame);

    // ui_pass.cpp
    void ui_pass(const RenderFrame& frame);
    void ensure_quad_indices(std::size_t quads);
};

} // namespace platform
