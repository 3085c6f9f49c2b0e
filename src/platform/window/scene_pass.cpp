// The world's meshes: static geometry merged by material, dynamic instances drawn per mesh, and the shadow map.
#include "renderer_impl.h"

#include <algorithm>
#include <tuple>

namespace platform
{

using namespace detail;

namespace
{

// Column-major: the translation sits in elements 12 to 14. The bottom row is ignored and nothing
// is divided by w, so this suits affine transforms only.
Vec3 transform_point(const Mat4& m, Vec3 p)
{
    const float* a = m.m;
    return {a[0] * p.x + a[4] * p.y + a[8] * p.z + a[12], a[1] * p.x + a[5] * p.y + a[9] * p.z + a[13],
            a[2] * p.x + a[6] * p.y + a[10] * p.z + a[14]};
}

// Normals go through the cofactor matrix (the inverse transpose up to scale), as in the vertex shader.
Vec3 transform_normal(const Mat4& m, Vec3 n)
{
    // With a scale of 2 along x, the normal (1, 1, 0) becomes (1, 2, 0) before normalising. That
    // leans away from the stretched axis, as it should; the plain matrix would give (2, 1, 0).
    Vec3 c0{m.m[0], m.m[1], m.m[2]}, c1{m.m[4], m.m[5], m.m[6]}, c2{m.m[8], m.m[9], m.m[10]};
    Vec3 r = cross(c1, c2) * n.x + cross(c2, c0) * n.y + cross(c0, c1) * n.z;
    // A mirroring transform has a negative determinant, which turns the cofactor result around.
    // Flipping it back keeps the normal pointing outwards.
    return normalized(dot(c0, cross(c1, c2)) < 0 ? -r : r);
}

// Infinities and NaN become 0, because converting them to an integer has no defined result. Rounds
// to nearest, so 0.5 gives 127.5 and then 128.
std::uint8_t unit_byte(float v) { return std::uint8_t(std::lround(clamp01(std::isfinite(v) ? v : 0) * 255.0f)); }

// Supplies an identity matrix, one column per location, to vertex arrays that leave these
// locations disabled. The values belong to the context and not to the vertex array, so both passes
// set them just before the static draw.
void identity_model_attributes()
{
    glVertexAttrib4f(3, 1, 0, 0, 0);
    glVertexAttrib4f(4, 0, 1, 0, 0);
    glVertexAttrib4f(5, 0, 0, 1, 0);
    glVertexAttrib4f(6, 0, 0, 0, 1);
}

// Ids count from 1, so 0 is rejected along with ids beyond the last mesh. Check this before
// indexing with id - 1.
bool known(const std::vector<GpuMesh>& meshes, MeshId id) { return id.value >= 1 && id.value <= meshes.size(); }

} // namespace

// Merges the static meshes into one world-space buffer that each pass draws with a single call. It
// transforms every vertex on the CPU, so draw() calls it only when the frame's static digest
// changes.
void Renderer::Impl::rebuild_static(const RenderFrame& frame)
{
    std::vector<const MeshInstance*> order;
    // The pointers refer into frame.meshes and are used only within this call.
    for (const MeshInstance& m : frame.meshes)
        if (m.is_static && known(meshes, m.mesh))
            order.push_back(&m);
    // Casters first so the shadow pass draws a prefix; then grouped by material so a future split per material
    // (textures, skins) only cuts the buffer into ranges.
    auto key = [](const MeshInstance* m)
    { return std::make_tuple(!m->casts_shadow, m->color.r, m->color.g, m->color.b); };
    // False sorts before true, so the negated flag puts casters first. Being stable, the sort
    // keeps equal keys in the frame's order.
    std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return key(a) < key(b); });

    std::vector<StaticVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::size_t caster_indices = 0;
    for (const MeshInstance* m : order)
    {
        const MeshData& data = meshes[m->mesh.value - 1].cpu;
        // Shifts the mesh's indices past the vertices already stored: if the first mesh has 24
        // vertices, index 5 of the second becomes 29.
        auto base = std::uint32_t(vertices.size());
        std::uint8_t color[4] = {unit_byte(m->color.r), unit_byte(m->color.g), unit_byte(m->color.b),
                                 unit_byte(m->color.a)};
        for (std::size_t i = 0; i < data.positions.size(); ++i)
        {
            Vec3 p = transform_point(m->transform, data.positions[i]);
            Vec3 n = transform_normal(m->transform, data.normals[i]);
            vertices.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {color[0], color[1], color[2], color[3]}});
        }
        for (std::uint32_t i : data.indices)
            indices.push_back(base + i);
        // Since casters come first, the last value stored here is the length of their prefix.
        if (m->casts_shadow)
            caster_indices = indices.size();
    }
    // Bound first because the index buffer binding below is recorded in whichever vertex array is
    // current.
    glBindVertexArray(static_vao.id());
    glBindBuffer(GL_ARRAY_BUFFER, static_vertices.id());
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(StaticVertex)), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_indices.id());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    static_index_count = GLsizei(indices.size());
    static_caster_index_count = GLsizei(caster_indices);
    ++stats.static_rebuilds;
    stats.static_vertices = int(vertices.size());
    log.debug("renderer", format("merged %zu static meshes into %zu vertices", order.size(), vertices.size()));
}

// Sorts the moving instances by mesh in linear time: count them, turn the counts into start
// positions, then place each one. Both passes can then draw a mesh's instances in one call.
void Renderer::Impl::gather_instances(const RenderFrame& frame)
{
    BuildTimer timer(stats.build_microseconds);
    std::fill(ranges.begin(), ranges.end(), InstanceRange{});
    for (const MeshInstance& m : frame.meshes)
    {
        if (!known(meshes, m.mesh))
        {
            // Static instances with an unknown mesh are counted here too; rebuild_static passes
            // over them silently.
            ++stats.skipped_instances;
            continue;
        }
        if (m.is_static)
            continue;
        InstanceRange& r = ranges[m.mesh.value - 1];
        ++r.count;
        r.casters += m.casts_shadow;
    }
    // A running sum of the counts: meshes with 2, 0 and 3 instances start at 0, 2 and 2, and the
    // total is 5.
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i)
    {
        ranges[i].first = total;
        cursor[i] = total;
        total += ranges[i].count;
    }
    instances.resize(total);
    // The cursors are not reset between the two rounds, so the other instances follow directly
    // after the casters of their mesh.
    for (bool casters : {true, false})
        for (const MeshInstance& m : frame.meshes)
        {
            // Must accept the same instances as the counting loop; one more would run into the
            // next mesh's slots or past the end.
            if (m.is_static || m.casts_shadow != casters || !known(meshes, m.mesh))
                continue;
            InstanceData& d = instances[cursor[m.mesh.value - 1]++];
            std::copy(m.transform.m, m.transform.m + 16, d.model);
            d.color[0] = m.color.r, d.color[1] = m.color.g, d.color[2] = m.color.b, d.color[3] = m.color.a;
        }
    // Stopped before the upload, so the figure covers only the gathering on the CPU.
    timer.stop();
    upload(GL_ARRAY_BUFFER, instance_buffer.id(), instances.data(), instances.size() * sizeof(InstanceData),
           instance_capacity);
    stats.dynamic_instances = int(total);
}

// Fits an orthographic view along the light around a point near the camera and draws the casters'
// depths. Needs the ranges from gather_instances.
void Renderer::Impl::shadow_pass(const RenderFrame& frame)
{
    if (shadow_size == 0)
        return;
    const Camera& cam = frame.camera;
    Vec3 l = normalized(frame.light.direction);
    // A normalised direction has length 1, so a short one means there was no usable direction; the
    // light then shines straight down. mesh_pass repeats this, and the two must agree or shading
    // and shadows would come from different lights.
    if (length(l) < 0.5f)
        l = {0, -1, 0};
    float range = std::clamp(std::isfinite(def.shadow_range) ? def.shadow_range : 30.0f, 1.0f, 1000.0f);
    Vec3 focus = cam.position + cam.forward() * (std::isfinite(def.shadow_focus) ? def.shadow_focus : 0.0f);
    // look_at needs an up vector that is not parallel to the view. Within about 8 degrees of
    // vertical, the forward axis is used instead.
    Vec3 up = std::abs(l.y) > 0.99f ? Vec3::forward() : Vec3::up();
    // With a range of 30 the eye sits 60 units back and the far plane lies at 120, so the focus
    // falls midway and casters on both sides of it fit.
    Mat4 view = Mat4::look_at(focus - l * (range * 2), focus, up);
    Mat4 projection = Mat4::orthographic(-range, range, -range, range, 0.05f, range * 4);
    // Moving the square by whole texels keeps shadow edges from crawling as the camera moves.
    Vec3 origin = (projection * view).transform_point({0, 0, 0});
    // Clip space is 2 units wide, so this is one texel in clip units.
    float texel = 2.0f / float(shadow_size);
    // Moves the world origin to the nearest texel corner. With a texel of 0.25 and the origin at
    // 0.3, it rounds to 0.25 and the shift is -0.05. Adding to the translation is enough because w
    // stays 1 in an orthographic projection.
    projection.m[12] += std::round(origin.x / texel) * texel - origin.x;
    projection.m[13] += std::round(origin.y / texel) * texel - origin.y;
    light_matrix = projection * view;

    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo.id());
    glViewport(0, 0, shadow_size, shadow_size);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Both sides of a surface cast a shadow, so winding does not matter here.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // Pushes the stored depths slightly away from the light, so that surfaces do not shadow
    // themselves through rounding.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    glUseProgram(shadow_program.id());
    glUniformMatrix4fv(shadow_light_matrix, 1, GL_FALSE, light_matrix.m);
    glBindVertexArray(static_vao.id());
    identity_model_attributes();
    draw_call(GL_TRIANGLES, static_caster_index_count);
    for (std::size_t i = 0; i < meshes.size(); ++i)
    {
        // Casters lead each mesh's range, so drawing that many instances from its start leaves out
        // the rest.
        if (ranges[i].casters == 0)
            continue;
        glBindVertexArray(meshes[i].vao.id());
        bind_instances(ranges[i].first);
        draw_call(GL_TRIANGLES, meshes[i].index_count, GLsizei(ranges[i].casters));
    }
    // Switched off so that the depths drawn by mesh_pass are not shifted as well.
    glDisable(GL_POLYGON_OFFSET_FILL);
}

// Draws the static buffer and then each mesh's instances with lighting, fog and shadows. It sets
// the depth, blend and culling state it needs, because shadow_pass changes some of it and returns
// early when shadows are off.
void Renderer::Impl::mesh_pass(const RenderFrame& frame)
{
    const Camera& cam = frame.camera;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Our meshes wind outwards in a right-handed sense, but the camera's +z-forward view mirrors that on screen.
    glFrontFace(GL_CW);

    const Uniforms& u = mesh_uniforms;
    glUseProgram(mesh_program.id());
    Mat4 vp = cam.view_projection();
    glUniformMatrix4fv(u.view_projection, 1, GL_FALSE, vp.m);
    glUniformMatrix4fv(u.light_matrix, 1, GL_FALSE, light_matrix.m);
    // The same clamp as in shadow_pass; the texel size below is right only while the two match.
    float range = std::clamp(std::isfinite(def.shadow_range) ? def.shadow_range : 30.0f, 1.0f, 1000.0f);
    // One and a half shadow texels in world units: a range of 30 and a map of 2048 give 1.5 * 60 /
    // 2048, about 0.044. The shader moves the lookup point this far along the normal to avoid
    // self-shadowing.
    glUniform1f(u.normal_offset, shadow_size ? 1.5f * 2.0f * range / float(shadow_size) : 0.0f);
    Vec3 l = normalized(frame.light.direction);
    if (length(l) < 0.5f)
        l = {0, -1, 0};
    glUniform3f(u.to_light, -l.x, -l.y, -l.z);
    // A negative intensity would take light away, so it counts as 0; a non-finite one counts as 1.
    float k = std::isfinite(frame.light.intensity) ? std::max(frame.light.intensity, 0.0f) : 1.0f;
    glUniform3f(u.light_color, frame.light.color.r * k, frame.light.color.g * k, frame.light.color.b * k);
    glUniform3f(u.ambient, frame.ambient.r, frame.ambient.g, frame.ambient.b);
    glUniform3f(u.sky, frame.sky.r, frame.sky.g, frame.sky.b);
    glUniform3f(u.camera, cam.position.x, cam.position.y, cam.position.z);
    // Without a valid pair of distances, fog is placed so far off that its share clamps to 0,
    // which spares the shader a separate switch.
    bool fog = frame.fog_start > 0 && frame.fog_end > frame.fog_start;
    glUniform2f(u.fog, fog ? frame.fog_start : 1e9f, fog ? frame.fog_end : 2e9f);
    glUniform1f(u.shadows, shadow_size ? 1.0f : 0.0f);
    glUniform2f(u.shadow_texel, shadow_size ? 1.0f / float(shadow_size) : 0.0f,
                shadow_size ? 1.0f / float(shadow_size) : 0.0f);
    glUniform1i(u.shadow_map, 2);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, shadow_texture.id());
    // Unit 0 is made active again so that later texture bindings do not replace the shadow map on
    // unit 2.
    glActiveTexture(GL_TEXTURE0);

    glBindVertexArray(static_vao.id());
    identity_model_attributes();
    draw_call(GL_TRIANGLES, static_index_count);
    for (std::size_t i = 0; i < meshes.size(); ++i)
    {
        if (ranges[i].count == 0)
            continue;
        glBindVertexArray(meshes[i].vao.id());
        bind_instances(ranges[i].first);
        // Draws the whole range, casters and the others together.
        draw_call(GL_TRIANGLES, meshes[i].index_count, GLsizei(ranges[i].count));
    }
}

} // namespace platform
