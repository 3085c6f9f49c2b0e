// The interface on top of the world: panels with rounded corners, icons and text, all in one batch in draw order.
#include "renderer_impl.h"

namespace platform
{

using namespace detail;

namespace
{

// Turns the frame's list of UI elements into one vertex array and draws it with a single call, so
// later elements blend over earlier ones. Renderer::Impl::ui_pass walks the list and fills a
// QuadSpec for a panel, an icon or a glyph, and emit expands that spec into four vertices. The
// settings of a quad, its clip box included, travel in its vertices, so no state change has to
// split the batch. The index buffer holds the same pattern for any content and only grows. Text
// layout may add glyphs to the atlas, so the glyph texture is refreshed between building and
// drawing.
enum class Mode
{
    // emit writes this number as a float into radius_mode_width_scale[1], so the values are part
    // of the vertex data.
    panel = 0,
    icon = 1,
    text = 2,
};

struct Bounds
{
    float x0, y0, x1, y1;

    // Written as a negation so that a NaN edge counts as empty: comparisons with NaN are false.
    // Edges that only touch are empty too.
    [[nodiscard]] bool empty() const { return !(x1 > x0 && y1 > y0); }
};

// Without a rect the box is returned unchanged. Boxes that do not overlap give inverted edges,
// which empty() catches: 0..100 against 150..200 gives x0 = 150 and x1 = 100.
Bounds intersect(Bounds a, const std::optional<Rect>& r)
{
    if (!r)
        return a;
    return {std::max(a.x0, r->x), std::max(a.y0, r->y), std::min(a.x1, r->right()), std::min(a.y1, r->top())};
}

bool finite(const Rect& r)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

// The defaults give a plain panel with square corners and no outline width. clip has no default
// and must be set before emit reads it.
struct QuadSpec
{
    Rect rect;
    Vec2 uv0{0, 0}, uv1{1, 1};
    Color color;
    Mode mode = Mode::panel;
    float radius = 0;
    float outline_width = 0;
    float distance_scale = 1;
    Color outline;
    Bounds clip;
};

void emit(std::vector<UiVertex>& out, const QuadSpec& q)
{
    float hw = q.rect.w * 0.5f, hh = q.rect.h * 0.5f;
    // Corners run bottom-left, bottom-right, top-right, top-left with y upward; the index pattern
    // in ensure_quad_indices relies on this order.
    const float xs[4] = {q.rect.x, q.rect.right(), q.rect.right(), q.rect.x};
    const float ys[4] = {q.rect.y, q.rect.y, q.rect.top(), q.rect.top()};
    // uv0 is the top-left texel (atlas rows run top-down), so the bottom corners take uv1.y.
    const float us[4] = {q.uv0.x, q.uv1.x, q.uv1.x, q.uv0.x};
    const float vs[4] = {q.uv1.y, q.uv1.y, q.uv0.y, q.uv0.y};
    for (int i = 0; i < 4; ++i)
    {
        UiVertex v;
        v.pos_uv[0] = xs[i], v.pos_uv[1] = ys[i], v.pos_uv[2] = us[i], v.pos_uv[3] = vs[i];
        v.color[0] = q.color.r, v.color[1] = q.color.g, v.color[2] = q.color.b, v.color[3] = clamp01(q.color.a);
        // Corner position relative to the centre: a 100 by 40 quad gives -50 or 50 across and -20
        // or 20 up, next to the half size 50, 20.
        v.local_half[0] = xs[i] - (q.rect.x + hw), v.local_half[1] = ys[i] - (q.rect.y + hh);
        v.local_half[2] = hw, v.local_half[3] = hh;
        v.radius_mode_width_scale[0] = q.radius;
        v.radius_mode_width_scale[1] = float(q.mode);
        v.radius_mode_width_scale[2] = q.outline_width;
        v.radius_mode_width_scale[3] = q.distance_scale;
        v.outline[0] = q.outline.r, v.outline[1] = q.outline.g, v.outline[2] = q.outline.b;
        v.outline[3] = clamp01(q.outline.a);
        v.clip[0] = q.clip.x0, v.clip[1] = q.clip.y0, v.clip[2] = q.clip.x1, v.clip[3] = q.clip.y1;
        out.push_back(v);
    }
}

} // namespace

void Renderer::Impl::ensure_quad_indices(std::size_t quads)
{
    if (quads <= quad_index_quads)
        return;
    // At least doubling avoids a rebuild for each small growth: with 100 quads covered, a request
    // for 101 builds 200 and a request for 500 builds 500.
    quad_index_quads = std::max(quads, quad_index_quads * 2);
    std::vector<std::uint32_t> indices;
    indices.reserve(quad_index_quads * 6);
    // Two triangles over the four vertices of a quad: quad 2 gets 8, 9, 10 and 8, 10, 11.
    for (std::uint32_t q = 0; q < quad_index_quads; ++q)
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            indices.push_back(q * 4 + i);
    // Through the copy target: binding the element target here would rewire whichever vertex array is bound.
    glBindBuffer(GL_COPY_WRITE_BUFFER, quad_indices.id());
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
}

void Renderer::Impl::ui_pass(const RenderFrame& frame)
{
    BuildTimer timer(stats.build_microseconds);
    ui_vertices.clear();
    const Bounds screen{0, 0, float(viewport_w), float(viewport_h)};

    for (const UiElement& element : frame.ui)
    {
        if (const auto* q = std::get_if<UiQuad>(&element))
        {
            // Sizes must be positive here, or the radius clamp below could get an upper bound
            // under its lower one, which std::clamp forbids.
            if (!finite(q->rect) || !(q->rect.w > 0 && q->rect.h > 0))
                continue;
            // A NaN or infinite fill is shown as full, while a fill of zero or less draws nothing.
            float fill = std::isfinite(q->fill) ? clamp01(q->fill) : 1.0f;
            if (fill <= 0)
                continue;
            const Rect& r = q->rect;
            Bounds clip = intersect(screen, q->clip);
            // A partly filled image is the whole image cut at the fill line, so rounded bars keep their ends.
            switch (q->fill_direction)
            {
            // With x = 100, w = 200 and fill 0.25, filling from the left cuts at 150 and filling
            // from the right cuts at 250.
            case FillDirection::left_to_right: clip.x1 = std::min(clip.x1, r.x + r.w * fill); break;
            case FillDirection::right_to_left: clip.x0 = std::max(clip.x0, r.right() - r.w * fill); break;
            case FillDirection::bottom_to_top: clip.y1 = std::min(clip.y1, r.y + r.h * fill); break;
            case FillDirection::top_to_bottom: clip.y0 = std::max(clip.y0, r.top() - r.h * fill); break;
            }
            if (clip.empty())
                continue;
            QuadSpec quad_def;
            quad_def.rect = r;
            quad_def.color = q->color;
            quad_def.clip = clip;
            // The radius stops at half the shorter side, so a 200 by 40 panel gets at most 20.
            quad_def.radius =
                std::clamp(std::isfinite(q->corner_radius) ? q->corner_radius : 0.0f, 0.0f, std::min(r.w, r.h) * 0.5f);
            if (q->icon.valid())
            {
                IconUv uv = icons.uv(q->icon);
                quad_def.uv0 = uv.uv0;
                quad_def.uv1 = uv.uv1;
                quad_def.mode = Mode::icon;
            }
            emit(ui_vertices, quad_def);
        }
        else if (const auto* t = std::get_if<UiText>(&element))
        {
            if (!finite(t->rect) || t->text.empty() || !(t->size > 0.5f))
                continue;
            Bounds clip = intersect(screen, t->clip);
            if (clip.empty())
                continue;
            // layout is overwritten by each text element, so its glyphs are emitted before the
            // next call.
            font->layout(t->text,
                         {.size = t->size, .max_width = std::max(t->rect.w, 0.0f), .wrap = t->wrap, .align = t->align},
                         layout);
            float top = t->rect.top();
            // For a rect at y = 100 with h = 60 and text 20 high, middle gives top = 140: the text
            // fills 120..140 with 20 free on both sides.
            if (t->vertical_align == VerticalAlign::middle)
                top = t->rect.y + (t->rect.h + layout.size.y) * 0.5f;
            else if (t->vertical_align == VerticalAlign::bottom)
                top = t->rect.y + layout.size.y;
            QuadSpec quad_def;
            quad_def.color = t->color;
            quad_def.mode = Mode::text;
            quad_def.clip = clip;
            quad_def.distance_scale = layout.distance_scale;
            quad_def.outline = t->outline_color;
            quad_def.outline_width = std::isfinite(t->outline_width) ? std::max(t->outline_width, 0.0f) : 0.0f;
            for (const GlyphQuad& g : layout.glyphs)
            {
                quad_def.rect = {t->rect.x + g.rect.x, top + g.rect.y, g.rect.w, g.rect.h};
                quad_def.uv0 = g.uv0;
                quad_def.uv1 = g.uv1;
                emit(ui_vertices, quad_def);
            }
        }
    }

    timer.stop();
    // New glyphs from this frame's text reach the texture before the batch that uses them is drawn.
    const GlyphAtlas& atlas = font->atlas();
    if (atlas.version != glyph_version)
    {
        glBindTexture(GL_TEXTURE_2D, glyph_texture.id());
        // Atlas rows are packed without padding; the default alignment of 4 would skew the image
        // for widths that are not a multiple of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, atlas.width, atlas.height, GL_RED, GL_UNSIGNED_BYTE,
                        atlas.pixels.data());
        glyph_version = atlas.version;
    }
    std::size_t quads = ui_vertices.size() / 4;
    stats.ui_quads = int(quads);
    if (quads == 0)
        return;
    ensure_quad_indices(quads);
    upload(GL_ARRAY_BUFFER, ui_buffer.id(), ui_vertices.data(), ui_vertices.size() * sizeof(UiVertex), ui_capacity);
    glBindVertexArray(ui_vao.id());
    // The element buffer binding is stored in the bound vertex array, so that array has to be
    // bound first.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quad_indices.id());
    glUseProgram(ui_program.id());
    glUniform2f(ui_screen, float(viewport_w), float(viewport_h));
    glUniform1i(ui_icons, 0);
    glUniform1i(ui_glyphs, 1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, icon_texture.id());
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, glyph_texture.id());
    // Back to unit 0, so that a later bind such as the atlas upload above does not land on unit 1.
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // These factors treat the shader's output colour as already multiplied by its alpha; emit does
    // no such multiplication.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    draw_call(GL_TRIANGLES, GLsizei(quads * 6));
}

} // namespace platform
