// Decals, laser lines and particles: camera-facing or surface-aligned quads in one blended batch.
#include "renderer_impl.h"

namespace platform
{

using namespace detail;

namespace
{

// Turns the frame's decals, lines and particles into quads on the CPU and draws them with a single
// indexed call. Each loop skips unusable input, works out a centre and two half-axes, converts the
// colour with premultiplied() and appends four vertices through quad(). Nothing is sorted by
// distance: quads blend in the order they were appended, decals first and particles last. The
// shape number travels in each vertex, so the three kinds can share one program.
enum class Shape
{
    line = 0,
    disc = 1,
    splat = 2,
};

bool finite(Vec3 v) { return is_finite(v); }

// Premultiplied, so additive sprites (alpha 0) and covering ones share one blend mode and one draw call.
void premultiplied(Color c, bool additive, float out[4])
{
    // Non-finite alpha becomes 0, so the sprite adds nothing. Colour (1, 0.5, 0) at alpha 0.5
    // gives (0.5, 0.25, 0, 0.5); additive keeps the colour but stores alpha 0, leaving the
    // background undimmed.
    float a = clamp01(std::isfinite(c.a) ? c.a : 0);
    out[0] = clamp01(c.r) * a;
    out[1] = clamp01(c.g) * a;
    out[2] = clamp01(c.b) * a;
    out[3] = additive ? 0.0f : a;
}

void quad(std::vector<EffectVertex>& out, Vec3 centre, Vec3 half_u, Vec3 half_v, const float color[4], Shape shape)
{
    const float s = float(shape);
    const Vec3 corners[4] = {centre - half_u - half_v, centre + half_u - half_v, centre + half_u + half_v,
                             centre - half_u + half_v};
    const float uv[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
        out.push_back({{corners[i].x, corners[i].y, corners[i].z},
                       {color[0], color[1], color[2], color[3]},
                       {uv[i][0], uv[i][1], s}});
}

} // namespace

void Renderer::Impl::effects_pass(const RenderFrame& frame)
{
    BuildTimer timer(stats.build_microseconds);
    effect_vertices.clear();
    const Camera& cam = frame.camera;
    Vec3 cam_right = cam.right(), cam_up = cam.up();
    float color[4];

    for (const Decal& d : frame.decals)
    {
        Vec3 n = normalized(d.normal);
        // A unit normal has length 1, so the 0.5 test drops one that could not be normalised.
        // Writing !(size > 0) also rejects NaN.
        if (!finite(d.position) || length(n) < 0.5f || !(d.size > 0))
            continue;
        // The helper axis must not be parallel to n: for a floor normal (0, 1, 0) the cross
        // product with up would be zero, so right is used instead.
        Vec3 t = normalized(cross(n, std::abs(n.y) < 0.9f ? Vec3::up() : Vec3::right()));
        Vec3 b = cross(n, t);
        float c = std::cos(d.rotation), s = std::sin(d.rotation);
        Vec3 u = (t * c + b * s) * (d.size * 0.5f), v = (b * c - t * s) * (d.size * 0.5f);
        premultiplied(d.color, false, color);
        // Lifted off the surface by a centimetre so it wins the depth test against what it lies on.
        quad(effect_vertices, d.position + n * 0.01f, u, v, color, Shape::splat);
    }
    for (const Line& l : frame.lines)
    {
        Vec3 along = l.to - l.from;
        if (!finite(l.from) || !finite(l.to) || length(along) < 1e-5f || !(l.width > 0))
            continue;
        Vec3 mid = (l.from + l.to) * 0.5f;
        // Perpendicular to both the beam and the view direction, so the strip turns about its own
        // length to face the camera. Looking straight along the beam makes this vanish, hence the
        // fallback.
        Vec3 side = normalized(cross(along, mid - cam.position));
        if (length(side) < 0.5f)
            side = cam_right;
        premultiplied(l.color, false, color);
        // A quad whose "u" runs along the beam and "v" across it; the shader fades it across only.
        quad(effect_vertices, mid, along * 0.5f, side * (l.width * 0.5f), color, Shape::line);
    }
    for (const Particle& p : frame.particles)
    {
        if (!finite(p.position) || !(p.size > 0))
            continue;
        premultiplied(p.color, p.additive, color);
        float h = p.size * 0.5f;
        quad(effect_vertices, p.position, cam_right * h, cam_up * h, color, Shape::disc);
    }
    timer.stop();
    if (effect_vertices.empty())
        return;

    std::size_t quads = effect_vertices.size() / 4;
    ensure_quad_indices(quads);
    upload(GL_ARRAY_BUFFER, effect_buffer.id(), effect_vertices.data(), effect_vertices.size() * sizeof(EffectVertex),
           effect_capacity);
    glBindVertexArray(effect_vao.id());
    // The index buffer binding is stored in the bound vertex array, so this must follow
    // glBindVertexArray.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quad_indices.id());
    glUseProgram(effect_program.id());
    Mat4 vp = cam.view_projection();
    glUniformMatrix4fv(effect_view_projection, 1, GL_FALSE, vp.m);
    glEnable(GL_DEPTH_TEST);
    // Solid geometry still hides effects, but overlapping quads do not cut each other out of the
    // depth buffer. The mask also governs glClear, so it is turned back on after the draw.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw_call(GL_TRIANGLES, GLsizei(quads * 6));
    glDepthMask(GL_TRUE);
}

} // namespace platform
