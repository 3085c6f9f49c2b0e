// Reading the interface style file and applying its classes to UI objects.
#include "platform/ui_style.h"

#include "platform/assets.h"
#include "platform/registry.h"
#include "platform/world.h"

#include "platform/internal/json_file.h"

#include <nlohmann/json.hpp>

namespace platform
{

namespace
{

using nlohmann::json;

// Reading one file: every failure names where in the file it is, so a designer can find the line.
class StyleReader
{
public:
    // Keeps a reference, so the parsed document must outlive the reader.
    explicit StyleReader(const json& root) : root_(root) {}

    std::string error;
    std::string error_path;

    // Keeps the first failure only, so the innermost and most exact message survives. It returns
    // false so that callers can report and leave in one statement.
    bool fail(const std::string& path, const std::string& message)
    {
        if (error.empty())
        {
            error = message;
            error_path = path;
        }
        return false;
    }

    // Has to run before any class is read: color() needs the filled palette, and number() relies
    // on the tables checked here. After a failure the palette may be partly filled, and
    // UiTheme::load() clears it.
    bool read_tables(std::map<std::string, Color, std::less<>>& palette)
    {
        if (!root_.is_object())
            return fail("", "the style file must hold one object");
        // The values are only checked, not stored; number() reads them from the document when a
        // class names them.
        for (const char* table : {"spacing", "radius", "type"})
            if (root_.contains(table))
            {
                const json& t = root_[table];
                if (!t.is_object())
                    return fail(table, "must be an object of numbers");
                float unused = 0;
                for (auto it = t.begin(); it != t.end(); ++it)
                    if (!detail::json_float(*it, unused))
                        return fail(std::string(table) + "." + it.key(), "must be a number");
            }
        if (root_.contains("readable") && !read_readable(root_["readable"]))
            return false;
        if (root_.contains("palette"))
        {
            const json& p = root_["palette"];
            if (!p.is_object())
                return fail("palette", "must be an object of colours");
            for (auto it = p.begin(); it != p.end(); ++it)
            {
                Color c;
                // Palette entries must be written out in numbers; one entry cannot refer to
                // another.
                if (!literal_color(*it, c))
                    return fail("palette." + it.key(), "a colour is [r, g, b] or [r, g, b, a] in 0..1");
                palette[it.key()] = c;
            }
        }
        return true;
    }

    /// The smallest text and touch target the layout must honour.
    struct Readable
    {
        float min_text_px = 0;
        float min_text_share = 0;
        float touch_target_dp = 48;
        float short_side_dp = 400;
    };
    // These defaults reach the Ui as they are when the file has no "readable" block.
    Readable readable;

    // Driven by a table of key, destination and allowed range, so a new entry needs one more row
    // and a mention in the error text. Unknown keys are refused, so a misspelt name does not pass
    // silently.
    bool read_readable(const json& t)
    {
        if (!t.is_object())
            return fail("readable", "must be an object of numbers");
        struct Entry
        {
            const char* key;
            float* out;
            float lo, hi;
        };
        const Entry entries[] = {
            {"min_text_px", &readable.min_text_px, 0, 200},
            {"min_text_share", &readable.min_text_share, 0, 0.5f},
            {"touch_target_dp", &readable.touch_target_dp, 1, 500},
            {"short_side_dp", &readable.short_side_dp, 100, 4000},
        };
        for (auto it = t.begin(); it != t.end(); ++it)
        {
            const Entry* e = nullptr;
            for (const Entry& candidate : entries)
                if (it.key() == candidate.key)
                    e = &candidate;
            if (!e)
                return fail("readable." + it.key(),
                            "unknown entry (min_text_px, min_text_share, touch_target_dp, short_side_dp)");
            float v = 0;
            // Both ends of the range are allowed: a min_text_share of 0.5 passes and 0.6 is
            // refused.
            if (!detail::json_float(*it, v) || v < e->lo || v > e->hi)
                return fail("readable." + it.key(),
                            "must be a number from " + std::to_string(e->lo) + " to " + std::to_string(e->hi));
            *e->out = v;
        }
        return true;
    }

    // Accepts a palette name, a name with its own alpha, or a literal. ["accent", 0.5] takes red,
    // green and blue from "accent" and replaces its alpha with 0.5.
    bool color(const json& v, const std::string& path, const std::map<std::string, Color, std::less<>>& palette,
               Color& out)
    {
        if (v.is_string())
            return named(palette, v.get<std::string>(), path, out);
        float alpha = 0;
        if (v.is_array() && v.size() == 2 && v[0].is_string() && detail::json_float(v[1], alpha))
        {
            // named() has already recorded the failure, so there is nothing to add here.
            if (!named(palette, v[0].get<std::string>(), path, out))
                return false;
            out.a = alpha;
            return true;
        }
        if (literal_color(v, out))
            return true;
        return fail(path, "a colour is a palette name, [name, alpha], [r, g, b] or [r, g, b, a]");
    }

    // Takes a plain number, or a name looked up in the given table: with "radius": {"card": 12},
    // the value "card" gives 12. The contains() checks must come first, because operator[] on a
    // const json object needs the key to exist.
    bool number(const json& v, const char* table, const std::string& path, float& out)
    {
        if (detail::json_float(v, out))
            return true;
        // Table entries were checked to be numbers a float holds when the file was read.
        if (v.is_string() && root_.contains(table) && root_[table].contains(v.get<std::string>()))
            return detail::json_float(root_[table][v.get<std::string>()], out);
        return fail(path, std::string("a number or a name from \"") + table + "\"");
    }

private:
    static bool literal_color(const json& v, Color& out)
    {
        if (!v.is_array() || (v.size() != 3 && v.size() != 4))
            return false;
        // Alpha starts at 1, so [0.2, 0.4, 0.6] is opaque.
        float c[4] = {1, 1, 1, 1};
        for (std::size_t i = 0; i < v.size(); ++i)
        {
            if (!detail::json_float(v[i], c[i]))
                return false;
        }
        out = {c[0], c[1], c[2], c[3]};
        return true;
    }

    bool named(const std::map<std::string, Color, std::less<>>& palette, const std::string& name,
               const std::string& path, Color& out)
    {
        auto it = palette.find(name);
        if (it == palette.end())
            return fail(path, "no colour \"" + name + "\" in the palette");
        out = it->second;
        return true;
    }

    const json& root_;
};

// On failure the message lists every allowed name, as in "must be one of rect, rounded, circle".
template <typename E>
bool read_enum(StyleReader& r, const json& v, const std::string& path, E& out,
               std::initializer_list<std::pair<const char*, E>> names)
{
    if (v.is_string())
        for (auto& [n, e] : names)
            if (v.get<std::string>() == n)
            {
                out = e;
                return true;
            }
    std::string list;
    for (auto& [n, e] : names)
        list += (list.empty() ? "" : ", ") + std::string(n);
    return r.fail(path, "must be one of " + list);
}

// Sets only the fields the class names and leaves the others empty. That difference is what lets
// resolve() keep a base's value and apply_style() leave a component's value alone.
bool read_class(StyleReader& r, const json& c, const std::string& path,
                const std::map<std::string, Color, std::less<>>& palette, UiStyleClass& out)
{
    if (!c.is_object())
        return r.fail(path, "a class is an object");
    for (auto it = c.begin(); it != c.end(); ++it)
    {
        const std::string& part = it.key();
        const json& v = it.value();
        std::string at = path + "." + part;
        // Already handled by resolve(), and let through here so that it is not refused as an
        // unknown part.
        if (part == "extends")
            continue;
        if (part == "children")
        {
            if (!v.is_object())
                return r.fail(at, "maps child paths to class names");
            for (auto ch = v.begin(); ch != v.end(); ++ch)
            {
                if (!ch->is_string())
                    return r.fail(at + "." + ch.key(), "must be a class name");
                // Only the names are noted. Whether the child and the class exist is found out in
                // apply_style(), when there is an object to look at.
                out.children.emplace_back(ch.key(), ch->get<std::string>());
            }
            continue;
        }
        if (part != "image" && part != "label" && part != "button" && part != "list")
            return r.fail(at, "unknown part (image, label, button, list, children, extends)");
        if (!v.is_object())
            return r.fail(at, "must be an object");
        for (auto f = v.begin(); f != v.end(); ++f)
        {
            const std::string& key = f.key();
            std::string fp = at + "." + key;
            Color col;
            float n = 0;
            bool ok = true;
            // The comma expression stores the value only after a successful read and yields true,
            // so ok keeps the result of the read. The branches below use the same form.
            if (part == "image" && key == "color")
                ok = r.color(*f, fp, palette, col) && (out.image_color = col, true);
            else if (part == "image" && key == "shape")
            {
                UiShape s{};
                ok = read_enum(r, *f, fp, s,
                               {{"rect", UiShape::rect}, {"rounded", UiShape::rounded}, {"circle", UiShape::circle}});
                // Stored even when the name was wrong, which does no harm: ok is false then, and
                // the whole file is refused.
                out.shape = s;
            }
            else if (part == "image" && key == "corner_radius")
                ok = r.number(*f, "radius", fp, n) && (out.corner_radius = n, true);
            else if (part == "image" && key == "icon" && f->is_string())
                out.icon = f->get<std::string>();
            else if (part == "label" && key == "color")
                ok = r.color(*f, fp, palette, col) && (out.text_color = col, true);
            else if (part == "label" && key == "size")
                ok = r.number(*f, "type", fp, n) && (out.font_size = n, true);
            else if (part == "label" && key == "bold" && f->is_boolean())
                out.bold = f->get<bool>();
            else if (part == "label" && key == "align")
            {
                TextAlign a{};
                ok = read_enum(r, *f, fp, a,
                               {{"left", TextAlign::left}, {"center", TextAlign::center}, {"right", TextAlign::right}});
                out.align = a;
            }
            else if (part == "label" && key == "outline")
                ok = r.color(*f, fp, palette, col) && (out.outline_color = col, true);
            else if (part == "label" && key == "outline_width")
                ok = r.number(*f, "spacing", fp, n) && (out.outline_width = n, true);
            else if (part == "button" && (key == "normal" || key == "hover" || key == "pressed"))
            {
                ok = r.color(*f, fp, palette, col);
                (key == "normal" ? out.normal_color : key == "hover" ? out.hover_color : out.pressed_color) = col;
            }
            else if (part == "list" && key == "spacing")
                ok = r.number(*f, "spacing", fp, n) && (out.list_spacing = n, true);
            else if (part == "list" && key == "padding")
                ok = r.number(*f, "spacing", fp, n) && (out.list_padding = n, true);
            else
                ok = r.fail(fp, "unknown field or wrong type");
            // The first bad field ends the class; its message is already in the reader.
            if (!ok)
                return false;
        }
    }
    return true;
}

// A class with "extends" starts from its base's values (bases first, loops refused).
bool resolve(StyleReader& r, const json& classes, const std::string& name,
             const std::map<std::string, Color, std::less<>>& palette, UiStyleClass& out, int depth)
{
    // Depth starts at 0, so up to nine classes can be chained. Two classes that extend each other
    // reach depth 9 and stop here; without the limit they would recurse without end.
    if (depth > 8)
        return r.fail("classes." + name, "\"extends\" goes round in a loop");
    const json& c = classes[name];
    if (c.is_object() && c.contains("extends"))
    {
        const json& base = c["extends"];
        if (!base.is_string() || !classes.contains(base.get<std::string>()))
            return r.fail("classes." + name + ".extends", "must name another class");
        if (!resolve(r, classes, base.get<std::string>(), palette, out, depth + 1))
            return false;
    }
    // Read into an empty class of its own, so the merge can tell what this class sets. If the base
    // has a text colour and size 20 and this class sets size 28, the result keeps the colour and
    // takes 28.
    UiStyleClass own;
    if (!read_class(r, c, "classes." + name, palette, own))
        return false;
    // Copies a value only when it is set, so an empty field never wipes out the base's. A field
    // added to UiStyleClass needs its own line below, or it is lost on the way.
    auto merge = [](auto& into, const auto& from)
    {
        if (from)
            into = from;
    };
    merge(out.image_color, own.image_color);
    merge(out.shape, own.shape);
    merge(out.corner_radius, own.corner_radius);
    merge(out.icon, own.icon);
    merge(out.text_color, own.text_color);
    merge(out.font_size, own.font_size);
    merge(out.bold, own.bold);
    merge(out.align, own.align);
    merge(out.outline_color, own.outline_color);
    merge(out.outline_width, own.outline_width);
    merge(out.normal_color, own.normal_color);
    merge(out.hover_color, own.hover_color);
    merge(out.pressed_color, own.pressed_color);
    merge(out.list_spacing, own.list_spacing);
    merge(out.list_padding, own.list_padding);
    // Children merge by path: a base with "icon" and "title" and a class that redefines only
    // "title" give the base's "icon" and the new "title". The old entry goes first, so a path is
    // not styled twice.
    for (auto& ch : own.children)
    {
        std::erase_if(out.children, [&](const auto& e) { return e.first == ch.first; });
        out.children.push_back(ch);
    }
    return true;
}

} // namespace

bool UiTheme::load()
{
    // Set before reading, so a file that fails is not read and reported again at each lookup.
    loaded_ = true;
    std::string path = world().assets().dir() + "/" + file;
    auto parsed = detail::read_json_file(path);
    if (!parsed)
    {
        world().report_content_error(parsed.error());
        return false;
    }
    const json& root = *parsed;
    StyleReader reader(root);
    bool ok = reader.read_tables(palette_);
    if (ok && root.contains("classes"))
    {
        const json& classes = root["classes"];
        if (!classes.is_object())
            ok = reader.fail("classes", "must be an object of classes");
        // Every class is stored with its bases already merged in, so find() has no "extends" to
        // follow. The loop stops at the first failure.
        for (auto it = classes.begin(); ok && it != classes.end(); ++it)
        {
            UiStyleClass c;
            ok = resolve(reader, classes, it.key(), palette_, c, 0);
            classes_[it.key()] = std::move(c);
        }
    }
    if (!ok)
    {
        world().report_content_error(Error{path, reader.error_path, reader.error});
        // All or nothing: after a failure no class or colour can be found, rather than some of
        // them.
        palette_.clear();
        classes_.clear();
        return false;
    }
    // Reached only when the whole file was accepted, so a broken file leaves the Ui's current
    // minimums as they were.
    world().ui().set_text_minimum(reader.readable.min_text_px, reader.readable.min_text_share);
    world().ui().set_touch_minimum(reader.readable.touch_target_dp, reader.readable.short_side_dp);
    return true;
}

// The file may be loaded by now, if a style asked for a class through find() before this theme was
// created.
void UiTheme::on_create()
{
    // The text minimum applies from the first frame, also to labels that take no class.
    if (!loaded_)
        ok_ = load();
}

// Loads the file on first use, so a style does not depend on the theme's on_create() having run.
// The pointer leads into classes_ and lasts only as long as that entry; null means there is no
// such class.
const UiStyleClass* UiTheme::find(std::string_view name)
{
    if (!loaded_)
        ok_ = load();
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : &it->second;
}

// Loads on first use, like find(); an unknown name gives an empty result and no error.
std::optional<Color> UiTheme::palette(std::string_view name)
{
    if (!loaded_)
        ok_ = load();
    auto it = palette_.find(name);
    if (it == palette_.end())
        return std::nullopt;
    return it->second;
}

// Writes only what the class sets, so other fields keep the values they have. Parts meant for a
// component the object lacks are skipped. Children come last, each with its own class, and may in
// turn style their own children.
void apply_style(SceneObject& o, const UiStyleClass& c, UiTheme& theme)
{
    if (auto* img = o.get_component<UiImage>())
    {
        if (c.image_color)
            img->color = *c.image_color;
        if (c.shape)
            img->shape = *c.shape;
        if (c.corner_radius)
            img->corner_radius = *c.corner_radius;
        if (c.icon)
            img->icon = *c.icon;
    }
    if (auto* label = o.get_component<UiLabel>())
    {
        if (c.text_color)
            label->color = *c.text_color;
        if (c.font_size)
            label->font_size = *c.font_size;
        if (c.bold)
            label->bold = *c.bold;
        if (c.align)
            label->align = *c.align;
        if (c.outline_color)
            label->outline_color = *c.outline_color;
        if (c.outline_width)
            label->outline_width = *c.outline_width;
    }
    if (auto* button = o.get_component<UiButton>())
    {
        if (c.normal_color)
            button->normal_color = *c.normal_color;
        if (c.hover_color)
            button->hover_color = *c.hover_color;
        if (c.pressed_color)
            button->pressed_color = *c.pressed_color;
    }
    if (auto* list = o.get_component<UiVerticalList>())
    {
        if (c.list_spacing)
            list->spacing = *c.list_spacing;
        if (c.list_padding)
            list->padding = *c.list_padding;
    }
    for (const auto& [path, name] : c.children)
    {
        SceneObject* child = o.find_child(path);
        const UiStyleClass* cc = theme.find(name);
        // One bad entry is only a warning, and the remaining children are still styled. When both
        // are missing, the message names the child.
        if (!child || !cc)
        {
            o.world().log().warning("ui", "style of " + o.path() + ": " +
                                              (child ? "no class \"" + name + "\"" : "no child \"" + path + "\""));
            continue;
        }
        apply_style(*child, *cc, theme);
    }
}

// Styles the object once, when it is created; nothing here applies the class again later. A theme
// found through the parents comes before one found anywhere in the world, so part of the interface
// can have its own.
void UiStyle::on_create()
{
    UiTheme* theme = object().get_component_in_parent<UiTheme>();
    if (!theme)
        theme = world().find_component<UiTheme>();
    // Without a theme the object simply keeps its own values.
    if (!theme)
        return;
    if (const UiStyleClass* c = theme->find(style_class))
        apply_style(object(), *c, *theme);
    else if (!world().content_error())
        world().report_content_error(
            Error{theme->file, object().path(), "no interface style class \"" + style_class + "\""});
}

} // namespace platform
