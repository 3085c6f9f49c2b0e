// The renderer's set-up, its frame order and screen capture.
#include "platform/host/renderer.h"

#include "platform/host/window.h"
#include "renderer_impl.h"
#include "shaders.h"

#include <stb_image_write.h>

#include <cstddef>

namespace platform
{

using namespace detail;

namespace
{

// Turns on five neighbouring attribute slots and makes each advance once per instance instead of
// once per vertex. From 2 that covers locations 2 to 6, the colour and the four matrix columns.
// The settings go into the bound vertex array, so one must be bound; the pointers are left to
// bind_instances.
void instance_attributes(GLuint first_location)
{
    for (GLuint i = 0; i < 5; ++i)
    {
        glEnableVertexAttribArray(first_location + i);
        glVertexAttribDivisor(first_location + i, 1);
    }
}

} // namespace

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the header because deleting the unique_ptr needs the full
// definition of Impl.
Renderer::~Renderer() = default;

// The order matters: the context is checked before any GL call, and the font is loaded before
// init(), which uploads its atlas. The first failure is returned and the partly built Impl is
// dropped with its unique_ptr.
Result<std::unique_ptr<Renderer>> Renderer::create(Window& window, const RendererDef& def, Log& log)
{
    if (window.gl_description().empty())
        return Error{"renderer", "", "the window has no OpenGL context"};
    auto impl = std::make_unique<Impl>(log);
    impl->def = def;
    auto font = Font::load({.path = def.font_path});
    if (!font)
        return font.error();
    impl->font = std::move(font.value());
    if (Status s = impl->init(); !s)
        return s.error();
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

// Builds the four programs in turn and stops at the first that fails. Uniform locations are looked
// up only once all have been built, since they belong to a linked program.
Status Renderer::Impl::build_programs()
{
    struct Build
    {
        // A reference to the member, so the loop below stores each finished program straight into
        // Impl.
        GlProgram& target;
        const char* name;
        const char* vs;
        const char* fs;
    };
    Build builds[] = {
        {mesh_program, "mesh", mesh_vertex_shader, mesh_fragment_shader},
        {shadow_program, "shadow", shadow_vertex_shader, shadow_fragment_shader},
        {effect_program, "effect", effect_vertex_shader, effect_fragment_shader},
        {ui_program, "interface", ui_vertex_shader, ui_fragment_shader},
    };
    for (Build& b : builds)
    {
        auto p = build_program(b.name, b.vs, b.fs);
        if (!p)
            return p.error();
        b.target = std::move(p.value());
    }
    GLuint m = mesh_program.id();
    // Filled by position, so this list must follow the field order of Uniforms. All the fields are
    // GLint, so two swapped entries would still compile and would send values to the wrong
    // uniforms.
    mesh_uniforms = {glGetUniformLocation(m, "u_view_projection"),
                     glGetUniformLocation(m, "u_light_matrix"),
                     glGetUniformLocation(m, "u_normal_offset"),
                     glGetUniformLocation(m, "u_to_light"),
                     glGetUniformLocation(m, "u_light_color"),
                     glGetUniformLocation(m, "u_ambient"),
                     glGetUniformLocation(m, "u_sky"),
                     glGetUniformLocation(m, "u_camera"),
                     glGetUniformLocation(m, "u_fog"),
                     glGetUniformLocation(m, "u_shadows"),
                     glGetUniformLocation(m, "u_shadow_texel"),
                     glGetUniformLocation(m, "u_shadow_map")};
    shadow_light_matrix = glGetUniformLocation(shadow_program.id(), "u_light_matrix");
    effect_view_projection = glGetUniformLocation(effect_program.id(), "u_view_projection");
    ui_screen = glGetUniformLocation(ui_program.id(), "u_screen");
    ui_icons = glGetUniformLocation(ui_program.id(), "u_icons");
    ui_glyphs = glGetUniformLocation(ui_program.id(), "u_glyphs");
    return Ok{};
}

// Creates every GL object that outlives a frame. Vertex layouts are recorded once here in vertex
// arrays, so the passes only bind an array and refill its buffers. Needs a current context and a
// loaded font.
Status Renderer::Impl::init()
{
    if (Status s = build_programs(); !s)
        return s;
    instance_buffer = make_buffer();
    // Ids are handed out in order from 1, so kind k gets id k + 1 as long as add_mesh accepts each
    // mesh. Meshes added by callers come after these.
    for (int k = 0; k < int(MeshKind::count_); ++k)
        add_mesh(make_mesh(MeshKind(k)));

    static_vao = make_vertex_array();
    static_vertices = make_buffer();
    static_indices = make_buffer();
    // Locations 3 to 6 stay disabled in this array, so the shader reads the constant values that
    // identity_model_attributes sets for them.
    glBindVertexArray(static_vao.id());
    glBindBuffer(GL_ARRAY_BUFFER, static_vertices.id());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(StaticVertex), (void*)offsetof(StaticVertex, position));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(StaticVertex), (void*)offsetof(StaticVertex, normal));
    glEnableVertexAttribArray(2);
    // GL_TRUE normalises the bytes: 255 arrives in the shader as 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(StaticVertex), (void*)offsetof(StaticVertex, color));
    // The index buffer binding is part of the vertex array's state, so it has to be made while
    // static_vao is bound. The buffer itself is filled later by rebuild_static.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_indices.id());

    effect_vao = make_vertex_array();
    effect_buffer = make_buffer();
    glBindVertexArray(effect_vao.id());
    glBindBuffer(GL_ARRAY_BUFFER, effect_buffer.id());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(EffectVertex), (void*)offsetof(EffectVertex, position));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(EffectVertex), (void*)offsetof(EffectVertex, color));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(EffectVertex), (void*)offsetof(EffectVertex, uv_shape));

    ui_vao = make_vertex_array();
    ui_buffer = make_buffer();
    quad_indices = make_buffer();
    glBindVertexArray(ui_vao.id());
    glBindBuffer(GL_ARRAY_BUFFER, ui_buffer.id());
    // UiVertex is six groups of four floats, and group i feeds location i. Group 3 starts at byte
    // 3 * 4 * 4 = 48. Reordering the struct means renumbering the shader's inputs too.
    for (GLuint i = 0; i < 6; ++i)
    {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, sizeof(UiVertex), (void*)(std::size_t(i) * 4 * sizeof(float)));
    }
    // Called while ui_vao is still bound, because an index buffer binding made now is recorded in
    // that array.
    ensure_quad_indices(1024);
    // Unbound so that later index buffer bindings cannot change ui_vao.
    glBindVertexArray(0);

    icon_texture = make_texture();
    glBindTexture(GL_TEXTURE_2D, icon_texture.id());
    // Rows are tightly packed. With GL's default alignment of 4, a one-byte-per-pixel glyph atlas
    // 10 pixels wide would be read as if its rows were 12 bytes long. The setting also holds for
    // the glyph upload below.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, icons.width(), icons.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 icons.pixels().data());
    // Must follow the upload of level 0, from which the smaller levels are made; the minifying
    // filter below samples them.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const GlyphAtlas& atlas = font->atlas();
    glyph_texture = make_texture();
    glBindTexture(GL_TEXTURE_2D, glyph_texture.id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.width, atlas.height, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Records which version of the atlas the texture now holds.
    glyph_version = atlas.version;

    create_shadow_map();
    // One check at the end covers all the set-up above, because GL keeps an error flag until it is
    // read.
    if (GLenum e = glGetError(); e != GL_NO_ERROR)
        return Error{"renderer", "", format("OpenGL error 0x%x while setting up", e)};
    return Ok{};
}

// Makes a square depth texture and a framebuffer that draws into it. Shadows are optional: a
// requested size of 0 or less, or a framebuffer the driver refuses, leaves shadow_size at 0, which
// the passes take as shadows being off.
void Renderer::Impl::create_shadow_map()
{
    shadow_size = std::clamp(def.shadow_map_size, 0, 8192);
    if (shadow_size == 0)
        return;
    shadow_texture = make_texture();
    glBindTexture(GL_TEXTURE_2D, shadow_texture.id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadow_size, shadow_size, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Makes a lookup return the result of a comparison instead of a depth: 1 where the tested
    // depth is at or before the stored one, which means lit. The shader's sampler2DShadow needs
    // this mode, and with linear filtering the results of neighbouring texels are blended.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    shadow_fbo = make_framebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo.id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_texture.id(), 0);
    // There is no colour attachment, so drawing and reading colour are switched off; a framebuffer
    // that names a missing attachment can count as incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        log.warning("renderer", "the shadow map framebuffer is incomplete; drawing without shadows");
        shadow_fbo.reset();
        shadow_texture.reset();
        shadow_size = 0;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Checks a mesh, uploads it and keeps the data for static merging. Returns an empty id when there
// are no indices, when positions and normals differ in number, or when an index is out of range.
// Otherwise the id is the mesh's place counted from 1.
MeshId Renderer::Impl::add_mesh(MeshData mesh)
{
    if (mesh.indices.empty() || mesh.positions.size() != mesh.normals.size())
        return {};
    // rebuild_static joins meshes in one vertex buffer, so an index past this mesh's end would
    // pick up a vertex of the next one.
    for (std::uint32_t i : mesh.indices)
        if (i >= mesh.positions.size())
            return {};
    GpuMesh g;
    std::vector<MeshVertex> vertices(mesh.positions.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        Vec3 p = mesh.positions[i], n = mesh.normals[i];
        vertices[i] = {{p.x, p.y, p.z}, {n.x, n.y, n.z}};
    }
    g.vao = make_vertex_array();
    g.vertices = make_buffer();
    g.indices = make_buffer();
    glBindVertexArray(g.vao.id());
    glBindBuffer(GL_ARRAY_BUFFER, g.vertices.id());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(MeshVertex)), vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), (void*)offsetof(MeshVertex, position));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), (void*)offsetof(MeshVertex, normal));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indices.id());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(std::uint32_t)), mesh.indices.data(),
                 GL_STATIC_DRAW);
    // Enables the per-instance slots only. Their pointers depend on where the mesh's instances
    // land each frame.
    instance_attributes(2);
    glBindVertexArray(0);
    // Read before the move below, which takes the indices away.
    g.index_count = GLsizei(mesh.indices.size());
    g.cpu = std::move(mesh);
    meshes.push_back(std::move(g));
    // Both arrays run parallel to meshes and are indexed by id - 1, so they must grow with it.
    ranges.resize(meshes.size());
    cursor.resize(meshes.size());
    return {std::uint32_t(meshes.size())};
}

// Draws from the start of the bound vertex array's 32-bit indices. Empty draws are dropped and not
// counted, so callers may pass a zero count, as when there is no static geometry. A plain draw
// acts as instance 0, so a single instance reads the same data either way.
void Renderer::Impl::draw_call(GLenum mode, GLsizei count, GLsizei instance_count)
{
    if (count <= 0 || instance_count <= 0)
        return;
    if (instance_count == 1)
        glDrawElements(mode, count, GL_UNSIGNED_INT, nullptr);
    else
        glDrawElementsInstanced(mode, count, GL_UNSIGNED_INT, nullptr, instance_count);
    ++stats.draw_calls;
}

// Points the bound mesh's instance attributes at its own slice of the shared buffer, since the
// draw calls take no starting instance. An InstanceData is 80 bytes, so first = 3 gives a base of
// 240: the matrix columns start at 240, 256, 272 and 288 and the colour at 304. The mesh's vertex
// array must be bound already.
void Renderer::Impl::bind_instances(std::uint32_t first)
{
    glBindBuffer(GL_ARRAY_BUFFER, instance_buffer.id());
    std::size_t base = std::size_t(first) * sizeof(InstanceData);
    // The colour at location 2 and the four model columns at 3 to 6.
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                          (void*)(base + offsetof(InstanceData, color)));
    for (GLuint c = 0; c < 4; ++c)
        glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                              (void*)(base + offsetof(InstanceData, model) + c * 4 * sizeof(float)));
}

MeshId Renderer::add_mesh(const MeshData& mesh) { return impl_->add_mesh(mesh); }

// Draws one frame into the back buffer. Static geometry is refreshed first if needed, then
// instances are gathered, then the passes run; the later ones rely on data the earlier ones leave
// in Impl.
void Renderer::draw(const RenderFrame& frame)
{
    Impl& r = *impl_;
    // Carried over the reset because they describe static geometry, which outlives the frame; the
    // other counters start again.
    int rebuilds = r.stats.static_rebuilds, static_vertices = r.stats.static_vertices;
    r.stats = {};
    r.stats.static_rebuilds = rebuilds;
    r.stats.static_vertices = static_vertices;
    Vec2 vp = frame.camera.viewport;
    // Written as a negated condition so that NaN fails it as well. The upper bound keeps the
    // conversion to int in range. A rejected frame draws nothing and leaves the last viewport size
    // in place.
    if (!(vp.x >= 1 && vp.y >= 1 && vp.x < 65536 && vp.y < 65536))
        return;
    r.viewport_w = int(vp.x);
    r.viewport_h = int(vp.y);

    std::uint64_t digest = frame.static_digest();
    // static_built forces the first build even if the first digest happens to equal the initial 0.
    if (!r.static_built || digest != r.static_digest)
    {
        r.rebuild_static(frame);
        r.static_digest = digest;
        r.static_built = true;
    }
    // Both mesh passes read the ranges set here, and mesh_pass also needs the depth texture and
    // light matrix from shadow_pass.
    r.gather_instances(frame);
    r.shadow_pass(frame);

    // shadow_pass leaves its own framebuffer and viewport set, so both are put back before the
    // screen is cleared.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, r.viewport_w, r.viewport_h);
    // glClear obeys the depth mask; with writes off, the old depths would stay.
    glDepthMask(GL_TRUE);
    glClearColor(frame.sky.r, frame.sky.g, frame.sky.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r.mesh_pass(frame);
    r.effects_pass(frame);
    r.ui_pass(frame);
    glBindVertexArray(0);
    if (GLenum e = glGetError(); e != GL_NO_ERROR)
    {
        r.stats.gl_error = e;
        // GL can hold several error flags. Draining them keeps this frame's errors from showing up
        // in the next one.
        while (glGetError() != GL_NO_ERROR)
        {
        }
        // Logged once per renderer, so an error that returns each frame does not flood the log;
        // stats.gl_error still shows it for each frame.
        if (!r.reported_gl_error)
            r.log.error("renderer", format("OpenGL error 0x%x while drawing a frame", e));
        r.reported_gl_error = true;
    }
}

const RenderStats& Renderer::stats() const { return impl_->stats; }
Font& Renderer::font() { return *impl_->font; }
const IconAtlas& Renderer::icons() const { return impl_->icons; }

// Reads back the last drawn frame at the viewport size that draw() stored. Call it after draw()
// and before the buffers are swapped, because the back buffer's content is undefined after a swap.
Status Renderer::capture_png(const std::string& path) const
{
    int w = impl_->viewport_w, h = impl_->viewport_h;
    if (w <= 0 || h <= 0)
        return Error{path, "", "nothing has been drawn to capture"};
    // Widened before multiplying: 40000 by 40000 pixels at 4 bytes is 6.4 billion, more than an
    // int holds.
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (GLenum e = glGetError(); e != GL_NO_ERROR)
        return Error{path, "", format("cannot read the screen back (OpenGL error 0x%x)", e)};
    // GL rows run bottom-up; PNG rows top-down. Flipping here avoids stb's process-wide flip flag.
    std::vector<std::uint8_t> rows(pixels.size());
    std::size_t stride = std::size_t(w) * 4;
    // With h = 3, output row 0 takes GL row 2, row 1 stays in the middle and row 2 takes GL row 0.
    for (int y = 0; y < h; ++y)
        std::copy_n(&pixels[std::size_t(h - 1 - y) * stride], stride, &rows[std::size_t(y) * stride]);
    // The alpha left in the back buffer is a by-product of blending; written as it is, it could
    // make parts of the image see-through.
    for (std::size_t i = 3; i < rows.size(); i += 4)
        rows[i] = 255;
    if (!stbi_write_png(path.c_str(), w, h, 4, rows.data(), int(stride)))
        return Error{path, "", "cannot write the PNG file"};
    return Ok{};
}

} // namespace platform
