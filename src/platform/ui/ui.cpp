// The Ui system: anchored layout, hit tests, and the events of buttons, text inputs and lists.
#include "platform/ui.h"

#include "platform/dump.h"
#include "platform/registry.h"
#include "platform/world.h"

#include <cmath>

namespace platform
{

// Placement is lazy: ensure_placed() first brings this frame's values up to date. The returned
// reference points into the component, so its contents change with a later placement.
const Rect& UiRect::screen_rect() const
{
    world().ui().ensure_placed(*this);
    return rect_;
}

float UiRect::scale() const
{
    world().ui().ensure_placed(*this);
    return scale_;
}

const Rect& UiRect::clip_rect() const
{
    world().ui().ensure_placed(*this);
    return clip_;
}

// Gives the point in design units, measured from the pivot. With a rectangle at (100, 50) sized
// 200 x 100, pivot (0.5, 0.5) and scale 2, the origin is (200, 100) and the point (240, 100)
// becomes (20, 0).
std::optional<Vec2> UiRect::screen_to_local(Vec2 p) const
{
    world().ui().ensure_placed(*this);
    // A collapsed rectangle has no local space, and a zero scale would divide by zero below.
    if (rect_.w <= 0 || rect_.h <= 0 || scale_ <= 0)
        return std::nullopt;
    Vec2 origin{rect_.x + rect_.w * pivot.x, rect_.y + rect_.h * pivot.y};
    return (p - origin) * (1.0f / scale_);
}

namespace
{
void dump_rect(DumpWriter& out, std::string_view key, const Rect& r)
{
    out.begin(key);
    out.field("x", r.x);
    out.field("y", r.y);
    out.field("w", r.w);
    out.field("h", r.h);
    out.end();
}
} // namespace

// Goes through the getters rather than the fields, so a dump taken before any layout still shows
// this frame's placement.
void UiRect::dump_state(DumpWriter& out) const
{
    dump_rect(out, "screen_rect", screen_rect());
    dump_rect(out, "clip", clip_rect());
    out.field("scale", scale());
}

void UiLabel::dump_state(DumpWriter& out) const
{
    out.field("text", text);
    out.field("font_size", font_size);
    const UiRect* rt = object().get_component<UiRect>();
    // A label without a rectangle is reported at scale 1.
    out.field("pixels", world().ui().text_pixels(font_size, rt ? rt->scale() : 1.0f));
    out.field("alpha", color.a);
}

void UiImage::dump_state(DumpWriter& out) const
{
    out.field("alpha", color.a);
    out.field("raycast_target", raycast_target);
}

void UiButton::dump_state(DumpWriter& out) const
{
    out.field("interactable", interactable);
}

void UiTextInput::dump_state(DumpWriter& out) const
{
    out.field("focused", focused_);
}

void UiCanvas::on_create()
{
    world().ui().add_canvas(*this);
}

// Drops references to canvases that are gone, so callers can dereference every entry. Since a call
// may shrink the vector, don't call it again while looping over its result.
const std::vector<Ref<UiCanvas>>& Ui::canvases()
{
    std::erase_if(canvases_, [](const Ref<UiCanvas>& c) { return !c; });
    return canvases_;
}

void UiTextInput::on_create()
{
    show_text();
}

// Pushes the text into the child label named "text" and shows the "placeholder" child only while
// the input is both empty and unfocused. Either child may be absent. Call it after each change to
// text or focus.
void UiTextInput::show_text()
{
    if (auto* t = object().find_child("text"))
        if (auto* label = t->get_component<UiLabel>())
            label->text = text;
    if (auto* ph = object().find_child("placeholder"))
        ph->set_active(text.empty() && !focused_);
}

void Ui::set_screen_size(int width, int height)
{
    // At least one pixel a side keeps the logarithms in canvas_scale() finite.
    screen_ = {float(std::max(width, 1)), float(std::max(height, 1))};
}

void Ui::set_text_minimum(float pixels, float short_side_share)
{
    min_text_px_ = std::max(pixels, 0.0f);
    min_text_share_ = std::max(short_side_share, 0.0f);
}

float Ui::min_text_pixels() const
{
    // The larger demand wins: with 12 px, a share of 0.02 and a short side of 1080, the minimum is
    // 21.6 px.
    return std::max(min_text_px_, min_text_share_ * std::min(screen_.x, screen_.y));
}

void Ui::set_touch_minimum(float dp, float short_side_dp)
{
    ARENA_ASSERT(dp > 0 && short_side_dp > 0, "touch sizes are positive");
    touch_dp_ = std::max(dp, 0.0f);
    short_side_dp_ = std::max(short_side_dp, 1.0f);
}

// Does nothing once a layout has run this frame, so changes made to the tree after that are not
// picked up here until the next frame.
void Ui::ensure_layout()
{
    if (laid_out_frame_ != world_.time().frame())
        layout();
}

void Ui::layout()
{
    // Stamped before the walk, so a rectangle queried from within it returns at once instead of
    // starting another layout.
    laid_out_frame_ = world_.time().frame();
    // process_input() compares this counter to learn that rectangles may have moved under a still
    // mouse.
    ++layouts_;
    Rect screen{0, 0, screen_.x, screen_.y};
    for (const auto& c : canvases())
        if (c->object().active_in_hierarchy())
            layout_object(c->object(), screen, screen, 1.0f);
}

// Returns pixels per design unit. The max() calls keep a zero reference size from dividing by
// zero.
float Ui::canvas_scale(const UiCanvas& canvas) const
{
    Vec2 ref = canvas.reference_resolution;
    if (canvas.scale_mode == UiScaleMode::short_side)
        return std::min(screen_.x, screen_.y) / std::max(std::min(ref.x, ref.y), 1.0f);
    float sw = screen_.x / std::max(ref.x, 1.0f);
    float sh = screen_.y / std::max(ref.y, 1.0f);
    // Blends in log space, so doubling one axis and halving the other cancel out at match 0.5.
    // With sw 2, sh 1 and match 0.5 the result is about 1.41; match 0 follows the width alone and
    // match 1 the height.
    return std::pow(2.0f, std::log2(sw) * (1 - canvas.match) + std::log2(sh) * canvas.match);
}

// Anchors are shares of the parent; sizes and positions are design units times scale. In an 800 x
// 600 parent at the origin, with anchors and pivot at 0.5, size 200 x 100, position (0, 10) and
// scale 2, the result is x 200, y 220, 400 x 200.
Rect Ui::place(const UiRect& rt, const Rect& parent, float scale) const
{
    // A square screen counts as landscape.
    const bool portrait = rt.portrait && screen_.y > screen_.x;
    const RectPlacement p = portrait ? *rt.portrait : rt.landscape();
    float ax0 = parent.x + parent.w * p.anchor_min.x, ay0 = parent.y + parent.h * p.anchor_min.y;
    float aw = parent.w * (p.anchor_max.x - p.anchor_min.x);
    float ah = parent.h * (p.anchor_max.y - p.anchor_min.y);
    float w = aw + p.size_delta.x * scale;
    float h = ah + p.size_delta.y * scale;
    // Zero or less means no limit. The cap comes before the pivot is applied, so a capped
    // rectangle still sits around its pivot point.
    if (p.max_size.x > 0)
        w = std::min(w, p.max_size.x * scale);
    if (p.max_size.y > 0)
        h = std::min(h, p.max_size.y * scale);
    Vec2 ref{ax0 + aw * p.pivot.x, ay0 + ah * p.pivot.y};
    float x0 = ref.x + p.anchored_position.x * scale - w * p.pivot.x;
    float y0 = ref.y + p.anchored_position.y * scale - h * p.pivot.y;
    return {x0, y0, std::max(w, 0.0f), std::max(h, 0.0f)};
}

// Places just this rectangle and its ancestors where that is enough, and falls back to a full
// layout where it is not. Code that asks for one rectangle early in a frame thus need not pay for
// the whole interface.
void Ui::ensure_placed(const UiRect& rect)
{
    const unsigned long long frame = world_.time().frame();
    if (laid_out_frame_ == frame || rect.placed_frame_ == frame)
        return;
    // An inactive rectangle keeps what it had, as a layout passes it by.
    if (!rect.object().active_in_hierarchy())
        return;
    Frame f;
    // The result "outside" leaves the rectangle untouched, as a layout would, because no canvas
    // above it reaches it.
    if (place_chain(rect.object(), frame, f) == Placing::needs_layout)
        layout();
}

// Climbs to the nearest canvas or to an ancestor already placed this frame, then places rectangles
// downward as the recursion unwinds. On success, out holds the rectangle, clip and scale that
// children of o start from. It has to give the same numbers as layout_object().
Ui::Placing Ui::place_chain(const SceneObject& o, unsigned long long frame, Frame& out)
{
    UiRect* rt = o.get_component<UiRect>();
    if (rt && rt->placed_frame_ == frame)
    {
        // Placed earlier this frame: its children start from what it holds, as they would in a layout.
        out = {rt->rect_, rt->clip_, rt->scale_};
        return Placing::placed;
    }
    if (const UiCanvas* canvas = o.get_component<UiCanvas>())
    {
        // A nested canvas is reached twice in a layout, through its parent and through the canvas
        // list, so only the full pass settles its rectangle.
        for (const SceneObject* up = o.parent(); up; up = up->parent())
            if (up->get_component<UiCanvas>())
                return Placing::needs_layout;
        Rect screen{0, 0, screen_.x, screen_.y};
        out = {screen, screen, canvas_scale(*canvas)};
    }
    else
    {
        const SceneObject* parent = o.parent();
        if (!parent)
            return Placing::outside;
        // A list child's position depends on its earlier siblings and the scroll, which only the
        // list's own pass works out.
        if (parent->get_component<UiVerticalList>())
            return Placing::needs_layout;
        if (Placing p = place_chain(*parent, frame, out); p != Placing::placed)
            return p;
    }
    // An object without a rectangle hands its parent's frame on unchanged.
    if (rt)
    {
        out.rect = place(*rt, out.rect, out.scale);
        rt->rect_ = out.rect;
        rt->scale_ = out.scale;
        rt->clip_ = out.clip;
        rt->placed_frame_ = frame;
    }
    return Placing::placed;
}

// Works from parent to child, since each rectangle needs its parent's finished one. Callers check
// that o is active before they call.
void Ui::layout_object(SceneObject& o, const Rect& parent, const Rect& clip, float scale)
{
    Rect r = parent;
    if (auto* canvas = o.get_component<UiCanvas>())
    {
        scale = canvas_scale(*canvas);
        // Applies to a canvas without a rectangle of its own: its children then start from the
        // whole screen.
        r = {0, 0, screen_.x, screen_.y};
    }
    if (auto* rt = o.get_component<UiRect>())
    {
        // A canvas's own rectangle, too, sits in what its parent passed (the screen for a top canvas).
        r = place(*rt, parent, scale);
        rt->rect_ = r;
        rt->scale_ = scale;
        rt->clip_ = clip;
    }
    Rect child_clip = clip;
    auto* list = o.get_component<UiVerticalList>();
    if (list)
    {
        // Only the contents are cut to the viewport; the list's own clip_ stays that of its
        // parent.
        child_clip = intersect(clip, r);
        // Children stack from the top; the list's own rect is the viewport.
        float y = r.top() - list->padding * scale + list->scroll * scale;
        // Counted in design units, unlike y, which is in pixels. With padding 10, spacing 5 and
        // three children 40 high, the content is 150.
        float content = list->padding;
        bool first = true;
        for (std::size_t i = 0; i < o.child_count(); ++i)
        {
            SceneObject& c = *o.child(i);
            // An inactive child takes neither height nor spacing, so the rest close up.
            if (!c.active_self())
                continue;
            auto* crt = c.get_component<UiRect>();
            // Only the height comes from the child. Its anchors and pivot are not used, and its
            // width fills the list less the padding.
            float h = crt ? crt->size_delta.y : 40.0f;
            if (!first)
            {
                y -= list->spacing * scale;
                content += list->spacing;
            }
            first = false;
            // y is the child's top edge at this point, while a Rect starts at the bottom, hence
            // the subtraction.
            Rect cr{r.x + list->padding * scale, y - h * scale, std::max(0.0f, r.w - 2 * list->padding * scale),
                    h * scale};
            y -= h * scale;
            content += h;
            if (crt)
            {
                crt->rect_ = cr;
                crt->scale_ = scale;
                crt->clip_ = child_clip;
            }
            // The child itself is not passed to layout_object(), which would place it again by its
            // anchors; only its children go on from cr.
            for (std::size_t k = 0; k < c.child_count(); ++k)
                if (c.child(k)->active_self())
                    layout_object(*c.child(k), cr, child_clip, scale);
        }
        content += list->padding;
        list->content_height_ = content;
        // Drag and wheel input change scroll without limits, and here it is brought back into
        // range. Content 150 in a viewport of 100 units allows 0 to 50; content that fits allows
        // only 0.
        float max_scroll = std::max(0.0f, content - r.h / std::max(scale, 1e-6f));
        list->scroll = std::clamp(list->scroll, 0.0f, max_scroll);
        return;
    }
    for (std::size_t i = 0; i < o.child_count(); ++i)
        if (o.child(i)->active_self())
            layout_object(*o.child(i), r, child_clip, scale);
}

namespace
{
// Decides whether an object stops the pointer from reaching what lies below. The interactable flag
// is not asked, so a greyed button still blocks.
bool catches_input(const SceneObject& o)
{
    if (auto* b = o.get_component<UiButton>(); b && b->is_active_and_enabled())
        return true;
    if (auto* t = o.get_component<UiTextInput>(); t && t->is_active_and_enabled())
        return true;
    if (auto* l = o.get_component<UiVerticalList>(); l && l->is_active_and_enabled())
        return true;
    if (auto* img = o.get_component<UiImage>(); img && img->is_active_and_enabled() && img->raycast_target)
        return true;
    return false;
}

// Visits a parent before its children and siblings in order, and the last match wins, so a child
// beats its parent. Children are tried even when the point lies outside the parent's rectangle.
void hit_walk(SceneObject& o, Vec2 p, SceneObject*& best)
{
    if (!o.active_in_hierarchy())
        return;
    if (auto* rt = o.get_component<UiRect>())
        if (rt->screen_rect().contains(p) && rt->clip_rect().contains(p) && catches_input(o))
            best = &o;
    for (std::size_t i = 0; i < o.child_count(); ++i)
        hit_walk(*o.child(i), p, best);
}

// Finds the nearest active T on o or above it, so a hit on an icon inside a button leads to the
// button. A disabled T is passed over and the climb goes on. Null in gives null out.
template <typename T> T* in_parents(SceneObject* o)
{
    for (; o; o = o->parent())
        if (auto* t = o->get_component<T>(); t && t->is_active_and_enabled())
            return t;
    return nullptr;
}

// Pops continuation bytes (10xxxxxx) up to and including the lead byte. For "é", stored as C3 A9,
// A9 is popped and the loop goes on, then C3 is popped and ends it.
void erase_last_utf8(std::string& s)
{
    while (!s.empty())
    {
        unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80)
            break;
    }
}
} // namespace

SceneObject* Ui::hit_test(Vec2 p)
{
    // With the layout done first, the rectangle getters in the walk return at once, so canvases()
    // is not swept again while the loop below runs over it.
    ensure_layout();
    SceneObject* best = nullptr;
    for (const auto& c : canvases())
        hit_walk(c->object(), p, best);
    return best;
}

void Ui::process_input()
{
    if (canvases().empty())
        return;
    InputState& in = world_.input();
    bool phone = in.platform() == Platform::android;
    // The order matters: a press sets pointer_down_ and drag_last_ before any drag is measured,
    // and the release comes last because it clears the drag.
    auto handle_pointer = [&](bool down, bool up, Vec2 p, bool held) {
        if (down)
            press(p);
        if (held && pointer_down_)
        {
            if (auto* list = dragging_list_.get())
            {
                auto* rt = list->object().get_component<UiRect>();
                float s = rt ? std::max(rt->scale(), 1e-6f) : 1.0f;
                // Dividing by the scale turns pixels into list units: moving up 30 px at scale 2
                // adds 15, and the content follows the pointer.
                list->scroll += (p.y - drag_last_.y) / s;
            }
            drag_last_ = p;
        }
        if (up)
            release(p);
    };
    if (phone)
    {
        for (const Touch& t : in.touches())
            if (t.finger_id == 0 || t.phase == TouchPhase::began)
                handle_pointer(t.phase == TouchPhase::began, t.phase == TouchPhase::ended, t.position,
                               t.phase == TouchPhase::moved);
    }
    else
    {
        Vec2 m = in.mouse_position();
        // The first frame has no earlier position and counts as moved, so hover is worked out once
        // at the start.
        bool moved = !last_mouse_ || *last_mouse_ != m;
        last_mouse_ = m;
        bool down = in.mouse_button_down(MouseButton::left), up = in.mouse_button_up(MouseButton::left);
        handle_pointer(down, up, m, in.mouse_button(MouseButton::left) && moved);
        // Hover only changes when the mouse or the interface under it moved (a window lays out every frame to draw
        // it); a still mouse over a still interface costs no hit test.
        if (moved || down || up || in.wheel() != 0 || hover_checked_at_ != layouts_)
        {
            SceneObject* over = hit_test(m);
            hover_checked_at_ = layouts_;
            UiButton* hovered = in_parents<UiButton>(over);
            if (hovered != hovered_button_.get())
            {
                if (UiButton* old = hovered_button_.get())
                    old->hovered_ = false;
                if (hovered)
                    hovered->hovered_ = true;
                hovered_button_ = hovered;
            }
            // Each wheel unit scrolls 40 design units; a positive wheel goes back towards the top.
            if (in.wheel() != 0)
                if (auto* list = in_parents<UiVerticalList>(over))
                    list->scroll -= in.wheel() * 40.0f;
        }
    }
    // Runs after the pointer, so text typed in the same frame as a press goes to the input that
    // press focused.
    if (auto* input = focused_.get())
    {
        if (!in.text().empty())
        {
            // Typing over a full selection replaces the text.
            if (input->all_selected_)
                input->text.clear();
            input->all_selected_ = false;
            input->text += in.text();
            // A limit of zero or less means none. Only lead bytes are counted: with limit 2, "aéb"
            // (four bytes) reaches a count of 3 at byte 3 and is cut there, leaving "aé".
            if (input->character_limit > 0)
            {
                // Trim whole characters only.
                std::size_t count = 0, cut = input->text.size();
                for (std::size_t i = 0; i < input->text.size(); ++i)
                    if ((static_cast<unsigned char>(input->text[i]) & 0xC0) != 0x80 &&
                        ++count > std::size_t(input->character_limit))
                    {
                        cut = i;
                        break;
                    }
                input->text.resize(cut);
            }
            input->show_text();
        }
        if (in.key_down(Key::backspace))
        {
            if (input->all_selected_)
                input->text.clear();
            else
                erase_last_utf8(input->text);
            input->all_selected_ = false;
            input->show_text();
        }
        // Comes last, because end_edit() drops the focus and runs a bound action; input must not
        // be used after it.
        if (in.key_down(Key::enter))
            end_edit();
    }
}

void Ui::press(Vec2 p)
{
    pointer_down_ = true;
    drag_last_ = p;
    SceneObject* over = hit_test(p);
    auto* input = in_parents<UiTextInput>(over);
    // Must come before set_focus(): end_edit() clears focused_ and would drop the new focus. A
    // press inside the input being edited does not end the edit.
    if (focused_.get() && focused_.get() != input)
        end_edit();
    if (input)
        set_focus(input);
    auto* button = in_parents<UiButton>(over);
    if (button && button->interactable)
    {
        button->pressed_ = true;
        pressed_button_ = button;
    }
    // One press can both arm a button and start dragging the list around it.
    dragging_list_ = in_parents<UiVerticalList>(over);
}

void Ui::release(Vec2 p)
{
    pointer_down_ = false;
    dragging_list_.reset();
    UiButton* button = pressed_button_.get();
    // Cleared before the click, so a bound action finds no press still pending.
    pressed_button_.reset();
    if (!button)
        return;
    button->pressed_ = false;
    // Letting go elsewhere cancels the click. The flag is checked again because it may have
    // changed while the button was held.
    if (in_parents<UiButton>(hit_test(p)) == button && button->interactable)
        click(button->object());
}

// Focusing an input with text selects all of it. The flags of an input that had focus before are
// not touched here, so callers run end_edit() first when the focus moves.
void Ui::set_focus(UiTextInput* input)
{
    focused_ = input;
    if (input)
    {
        input->focused_ = true;
        input->all_selected_ = !input->text.empty();
        input->show_text();
    }
}

UiTextInput* Ui::focused_input() const
{
    return focused_.get();
}

void Ui::end_edit()
{
    UiTextInput* input = focused_.get();
    // Dropped before the bound action runs, so an action that itself calls end_edit() returns
    // early and does not fire the binding twice.
    focused_.reset();
    if (!input)
        return;
    input->focused_ = false;
    input->all_selected_ = false;
    input->show_text();
    if (!input->on_end_edit.empty())
    {
        Value text(input->text);
        // The typed text takes the place of the argument set in the binding.
        invoke(input->object(), input->on_end_edit, &text);
    }
}

// Returns whether the click was accepted, not whether the action worked: an empty or failing
// binding still gives true.
bool Ui::click(SceneObject& object)
{
    auto* b = object.get_component<UiButton>();
    if (!b || !b->is_active_and_enabled() || !b->interactable)
        return false;
    if (!b->on_click.empty())
        invoke(object, b->on_click);
    return true;
}

// Replaces the whole text and leaves the input focused, so on_end_edit runs only when the edit
// later ends.
bool Ui::type_text(SceneObject& object, const std::string& text)
{
    auto* input = object.get_component<UiTextInput>();
    if (!input || !input->is_active_and_enabled())
        return false;
    if (focused_.get() && focused_.get() != input)
        end_edit();
    set_focus(input);
    input->text = text;
    input->all_selected_ = false;
    input->show_text();
    return true;
}

// Walks the target path, then calls the named action on the first component that offers it.
// "../panel/ok" goes to the parent, then to its child "panel", then to "ok"; "hud/score" looks up
// "hud" in the world, then its child "score".
bool Ui::invoke(SceneObject& from, const UiBinding& binding, const Value* arg_override)
{
    // "" is the object itself, ".." steps up, a leading name starts at the scene root.
    SceneObject* target = &from;
    std::string_view path = binding.target;
    bool first = true;
    while (!path.empty() && target)
    {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part == "..")
            target = target->parent();
        else if (first)
            target = world_.find(part);
        else
            target = target->find_child(part);
        first = false;
    }
    if (!target)
    {
        world_.log().error("ui", "binding on " + from.path() + ": no object \"" + binding.target + "\"");
        return false;
    }
    for (const auto& c : target->components())
    {
        const Component& component = *c;
        // typeid on a reference gives the component's real type, not the base class.
        const ComponentType* type = world_.registry().find(std::type_index(typeid(component)));
        if (!type || (!binding.component.empty() && type->name != binding.component))
            continue;
        auto it = type->actions.find(binding.call);
        if (it == type->actions.end())
            continue;
        it->second(*c, arg_override ? *arg_override : binding.arg);
        // Leaving straight after the call keeps the loop off a component list that the action may
        // have changed.
        return true;
    }
    world_.log().error("ui", "binding on " + from.path() + ": no action " + binding.component + "." + binding.call +
                                 " on \"" + target->path() + "\"");
    return false;
}

} // namespace platform
