// The interface half of the presenter: canvases in sort order, images, labels, button tints and text carets.
#include "platform/host/present.h"
#include "platform/ui.h"
#include "platform/ui_style.h"
#include "platform/world.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace platform
{

namespace
{

Color tint(Color c, Color t)
{
    // White leaves a colour as it is and alpha multiplies too, so an image at alpha 0.5 under a
    // tint at alpha 0.7 draws at 0.35.
    return {c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a};
}

// The components of one UI object, found in one pass over its list.
struct UiParts
{
    // Null means the object has no enabled component of that type. The pointers are borrowed from
    // the object's component list, so use them only within the walk.
    const UiRect* rect = nullptr;
    const UiImage* image = nullptr;
    const UiLabel* label = nullptr;
    const UiButton* button = nullptr;
    const UiTextInput* input = nullptr;
    bool fade_group = false;
};

// Matches exact dynamic types, so a class derived from UiImage would not be picked up here. If a
// type occurs twice, the last enabled one wins.
UiParts parts_of(const SceneObject& o)
{
    UiParts p;
    for (const auto& c : o.components())
    {
        if (!c->enabled())
            continue;
        const Component& component = *c;
        const std::type_info& t = typeid(component);
        if (t == typeid(UiRect))
            p.rect = static_cast<const UiRect*>(c.get());
        else if (t == typeid(UiImage))
            p.image = static_cast<const UiImage*>(c.get());
        else if (t == typeid(UiLabel))
            p.label = static_cast<const UiLabel*>(c.get());
        else if (t == typeid(UiButton))
            p.button = static_cast<const UiButton*>(c.get());
        else if (t == typeid(UiTextInput))
            p.input = static_cast<const UiTextInput*>(c.get());
        else if (t == typeid(UiFadeGroup))
            p.fade_group = true;
    }
    return p;
}

Color button_tint(const UiButton& b)
{
    if (!b.interactable)
        return {b.normal_color.r * 0.6f, b.normal_color.g * 0.6f, b.normal_color.b * 0.6f, b.normal_color.a * 0.7f};
    // Tested before hover, so a button that is both pressed and hovered shows its pressed colour.
    if (b.pressed())
        return b.pressed_color;
    if (b.hovered())
        return b.hover_color;
    return b.normal_color;
}

} // namespace

void ScenePresenter::walk_ui(World& world, RenderFrame& frame)
{
    // Must run before the walk, which reads each UiRect's screen rect, clip rect and scale.
    world.ui().layout();
    min_text_px_ = world.ui().min_text_pixels();
    canvases_.clear();
    for (const auto& c : world.ui().canvases())
        if (c->is_active_and_enabled())
            canvases_.push_back(&c->object());
    // Insertion sort: stable, and unlike std::stable_sort it needs no buffer, so the frame allocates nothing.
    auto order = [](const SceneObject* o) { return o->get_component<UiCanvas>()->sort_order; };
    // The strict comparison stops at equal orders, which keeps ties in creation order: 2, 1a, 1b
    // becomes 1a, 2, 1b and then 1a, 1b, 2.
    for (std::size_t i = 1; i < canvases_.size(); ++i)
        for (std::size_t j = i; j > 0 && order(canvases_[j]) < order(canvases_[j - 1]); --j)
            std::swap(canvases_[j], canvases_[j - 1]);
    for (const SceneObject* o : canvases_)
        walk_ui_object(*o, frame, 1.0f);
}

// An object without an enabled UiRect draws nothing itself, but its children are still visited.
// group_alpha is the product of the fade groups above this object and scales its label's text and
// outline.
void ScenePresenter::walk_ui_object(const SceneObject& o, RenderFrame& frame, float group_alpha)
{
    if (!o.active_self())
        return;
    UiParts p = parts_of(o);
    if (p.rect)
    {
        const Rect& r = p.rect->screen_rect();
        const Rect& clip = p.rect->clip_rect();
        float scale = p.rect->scale();
        if (p.image)
        {
            UiQuad q;
            q.rect = r;
            q.color = p.button ? tint(p.image->color, button_tint(*p.button)) : p.image->color;
            q.fill = p.image->fill_amount;
            q.fill_direction = FillDirection::left_to_right;
            q.clip = clip;
            switch (p.image->shape)
            {
            case UiShape::rect:
                q.corner_radius = 0;
                break;
            case UiShape::rounded:
                q.corner_radius = p.image->corner_radius * scale;
                break;
            case UiShape::circle:
                // Half the shorter side, already in screen pixels and so not scaled: a 40 by 20
                // rect gets radius 10 and draws as a pill.
                q.corner_radius = std::min(r.w, r.h) * 0.5f;
                break;
            }
            if (!p.image->icon.empty() && icons_)
                q.icon = icons_->find(p.image->icon);
            if (q.color.a > 0)
                frame.add(q);
        }
        if (p.label && !p.label->text.empty())
        {
            UiText t;
            t.rect = r;
            t.text = p.label->text;
            // The floor applies after scaling: font size 10 at scale 0.5 gives 5, which a minimum
            // of 9 raises to 9.
            t.size = std::max(p.label->font_size * scale, min_text_px_);
            t.color = p.label->color;
            t.color.a *= group_alpha;
            t.align = p.label->align;
            t.vertical_align = VerticalAlign::middle;
            t.clip = clip;
            t.outline_color = p.label->outline_color;
            t.outline_color.a *= group_alpha;
            t.outline_width = p.label->outline_width * scale;
            // One font file: bold is the glyph widened by an outline of its own colour.
            if (p.label->bold && t.outline_width <= 0)
            {
                // Copied after the group fade, so the widened glyph fades as one. At size 20 the
                // width is 0.7; below about 17 the 0.6 floor takes over. A label with its own
                // outline keeps that instead.
                t.outline_color = t.color;
                t.outline_width = std::max(0.6f, t.size * 0.035f);
            }
            // Transparent text is still added when its outline shows.
            if (t.color.a > 0 || (t.outline_width > 0 && t.outline_color.a > 0))
                frame.add(t);
        }
    }
    // Computed after the label, so a group's image alpha affects only its descendants. Nested
    // groups multiply: 0.5 inside 0.5 gives 0.25.
    float child_alpha = group_alpha;
    if (p.fade_group && p.image)
        child_alpha *= std::clamp(p.image->color.a, 0.0f, 1.0f);
    for (std::size_t i = 0; i < o.child_count(); ++i)
        walk_ui_object(*o.child(i), frame, child_alpha);

    // Shown for the first half of each period: with a period of 1 second, while the clock's
    // remainder is below 0.5.
    if (p.input && p.input->focused() && font_ &&
        std::fmod(blink_clock_, double(def_.caret_period)) < double(def_.caret_period) * 0.5)
    {
        const SceneObject* text = o.find_child("text");
        UiParts tp = text ? parts_of(*text) : UiParts{};
        if (tp.rect && tp.label)
        {
            const Rect& tr = tp.rect->screen_rect();
            // Same formula as the label's drawn size; change both together or the caret drifts
            // from the end of the text.
            float size = std::max(tp.label->font_size * tp.rect->scale(), min_text_px_);
            float width = tp.label->text.empty() ? 0.0f : font_->measure(tp.label->text, size).x;
            float x = tr.x + width;
            if (tp.label->align == TextAlign::center)
                x = tr.x + (tr.w + width) * 0.5f;
            else if (tp.label->align == TextAlign::right)
                x = tr.right();
            float h = font_->line_height(size);
            UiQuad caret;
            // One pixel past the text, but held inside the right edge when the text overflows the
            // rect.
            caret.rect = {std::min(x + 1, tr.right() - 1), tr.y + (tr.h - h) * 0.5f,
                          std::max(1.0f, def_.caret_width * tp.rect->scale()), h};
            caret.color = tp.label->color;
            caret.clip = tp.rect->clip_rect();
            frame.add(caret);
        }
    }
}

} // namespace platform
