// Designer fields of the UI components.
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/ui_style.h"

namespace platform
{

namespace
{
void read_binding(Fields& f, std::string_view key, UiBinding& b)
{
    f.read_object(key, [&](Fields& o) {
        o.read("target", b.target);
        o.read("component", b.component);
        o.read("call", b.call);
        o.read("arg", b.arg);
        // Only the call is required: Ui::invoke() takes an empty target as the object itself, and
        // an empty component as any component that has the action.
        if (b.call.empty())
            o.fail("call", "a binding needs the name of the operation to call");
    });
}

// Maps an exact, case-sensitive name to its value. A missing key keeps the default in out; an
// unknown name is reported and leaves out alone.
template <typename E> void read_enum(Fields& f, std::string_view key, E& out,
                                     std::initializer_list<std::pair<const char*, E>> names)
{
    if (!f.has(key))
        return;
    std::string s;
    f.read(key, s);
    for (auto& [n, v] : names)
        if (s == n)
        {
            out = v;
            return;
        }
    f.fail(key, "unknown value \"" + s + "\"");
}
void read_placement(Fields& f, RectPlacement& p)
{
    f.read("anchor_min", p.anchor_min);
    f.read("anchor_max", p.anchor_max);
    // Shorthand that puts both anchors on one point, so the size no longer follows the parent's.
    // It is read after the pair and wins when both are given: "anchor": [0.5, 1] sets anchor_min
    // and anchor_max to (0.5, 1).
    if (f.has("anchor"))
    {
        Vec2 a;
        f.read("anchor", a);
        p.anchor_min = p.anchor_max = a;
    }
    f.read("pivot", p.pivot);
    f.read("position", p.anchored_position);
    f.read("size", p.size_delta);
    f.read("max_size", p.max_size);
}
} // namespace

void register_ui_components(Registry& r)
{
    r.add<UiTheme>("ui_theme").fields([](UiTheme& c, Fields& f) { f.read("file", c.file); });
    r.add<UiStyle>("style").fields([](UiStyle& c, Fields& f) {
        f.read("class", c.style_class);
        // UiStyle::on_create() finds its class by this name, so an empty one could not be looked
        // up sensibly.
        if (c.style_class.empty())
            f.fail("class", "a style needs the name of its class");
    });
    r.add<UiFadeGroup>("fade_group");
    r.add<UiCanvas>("canvas").fields([](UiCanvas& c, Fields& f) {
        f.read("reference_resolution", c.reference_resolution);
        // The word "match" is both a scale mode here and the blend weight read below; the weight
        // has no effect in short_side mode.
        read_enum(f, "scale", c.scale_mode, {{"match", UiScaleMode::match}, {"short_side", UiScaleMode::short_side}});
        f.read("match", c.match);
        f.read("sort_order", c.sort_order);
    });
    r.add<UiRect>("rect").fields([](UiRect& c, Fields& f) {
        // Starts from the component's current placement and writes it back, so fields the file
        // leaves out keep their defaults.
        RectPlacement landscape = c.landscape();
        read_placement(f, landscape);
        c.set_landscape(landscape);
        // Without this block portrait is left as it is; while it is unset, Ui::place() uses the
        // landscape placement on tall screens too.
        if (f.has("portrait"))
        {
            // Starts from the landscape placement, so a portrait block names only what changes.
            RectPlacement p = landscape;
            f.read_object("portrait", [&](Fields& o) { read_placement(o, p); });
            c.portrait = p;
        }
    });
    r.add<UiImage>("image").fields([](UiImage& c, Fields& f) {
        f.read("color", c.color);
        f.read("fill_amount", c.fill_amount);
        read_enum(f, "shape", c.shape,
                  {{"rect", UiShape::rect}, {"rounded", UiShape::rounded}, {"circle", UiShape::circle}});
        f.read("corner_radius", c.corner_radius);
        f.read("icon", c.icon);
        f.read("raycast_target", c.raycast_target);
    });
    r.add<UiLabel>("label").fields([](UiLabel& c, Fields& f) {
        f.read("text", c.text);
        f.read("font_size", c.font_size);
        f.read("color", c.color);
        read_enum(f, "align", c.align,
                  {{"left", TextAlign::left}, {"center", TextAlign::center}, {"right", TextAlign::right}});
        f.read("bold", c.bold);
        f.read("outline_color", c.outline_color);
        f.read("outline_width", c.outline_width);
    });
    r.add<UiButton>("button").fields([](UiButton& c, Fields& f) {
        f.read("interactable", c.interactable);
        read_binding(f, "on_click", c.on_click);
        f.read("normal_color", c.normal_color);
        f.read("hover_color", c.hover_color);
        f.read("pressed_color", c.pressed_color);
    });
    r.add<UiTextInput>("text_input").fields([](UiTextInput& c, Fields& f) {
        f.read("text", c.text);
        f.read("placeholder", c.placeholder);
        // Counts whole characters rather than bytes when typed text is trimmed; zero or less means
        // no limit.
        f.read("character_limit", c.character_limit);
        read_binding(f, "on_end_edit", c.on_end_edit);
    });
    r.add<UiVerticalList>("vertical_list").fields([](UiVerticalList& c, Fields& f) {
        // Both values are design units: the layout multiplies them by the canvas scale when it
        // stacks children. Padding applies on all four sides, spacing only between active
        // children.
        f.read("spacing", c.spacing);
        f.read("padding", c.padding);
    });
}

} // namespace platform
