// The interface fit check over the UI model.
#include "support/ui_layout_check.h"

#include "platform/host/text.h"
#include "platform/ui.h"
#include "platform/ui_style.h"
#include "platform/world.h"

#include <cstdio>

namespace test
{

using namespace platform;

namespace
{

std::string describe(const Rect& r)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.0f,%.0f %.0fx%.0f)", r.x, r.y, r.w, r.h);
    return buf;
}

// Whether `path` lies below `ancestor`. The slash keeps "menu/play2" from counting as inside
// "menu/play", and a path is not inside itself.
bool inside(const std::string& path, const std::string& ancestor)
{
    return path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
           path[ancestor.size()] == '/';
}

// Needs both a fade group and a nearly transparent image on the object itself. A fade group
// without an image counts as visible.
bool faded_out(const SceneObject& o)
{
    if (!o.get_component<UiFadeGroup>())
        return false;
    const UiImage* img = o.get_component<UiImage>();
    return img && img->color.a <= 0.01f;
}

// Depth first, a parent before its children and the children by index. layout_faults() depends on
// this order to know what a blocker covers.
void collect(SceneObject& o, const Vec2 screen, std::vector<UiWidget>& out)
{
    // Returning here leaves out the whole subtree, not just this object.
    if (!o.active_self() || faded_out(o) || o.name() == "infos")
        return;
    if (const UiRect* rt = o.get_component<UiRect>())
    {
        UiWidget w;
        w.path = o.path();
        w.rect = rt->screen_rect();
        w.clip = rt->clip_rect();
        const UiButton* button = o.get_component<UiButton>();
        const UiTextInput* input = o.get_component<UiTextInput>();
        w.interactive = (button && button->enabled()) || (input && input->enabled());
        const UiImage* img = o.get_component<UiImage>();
        // A visible image that takes clicks and reaches all four screen edges, give or take half a
        // pixel: on a 1920 px wide screen, one from 0.4 to 1919.6 still blocks.
        w.blocker = img && img->enabled() && img->raycast_target && img->color.a > 0 && w.rect.x <= 0.5f &&
                    w.rect.y <= 0.5f && w.rect.right() >= screen.x - 0.5f && w.rect.top() >= screen.y - 0.5f;
        if (const UiLabel* label = o.get_component<UiLabel>(); label && label->enabled() && !label->text.empty() &&
                                                               label->color.a > 0)
        {
            w.text = label->text;
            // The label's size after its rectangle's scale, so that it compares with the limits in
            // screen pixels.
            w.text_pixels = o.world().ui().text_pixels(label->font_size, rt->scale());
        }
        // Bare containers and decoration are not kept, but their children are still visited below.
        if (w.interactive || w.blocker || !w.text.empty())
            out.push_back(std::move(w));
    }
    for (std::size_t i = 0; i < o.child_count(); ++i)
        collect(*o.child(i), screen, out);
}

// Whether text laid out at its size in its rectangle stays inside it, and no word had to be broken.
std::string text_fault(Font& font, const UiWidget& w)
{
    TextLayout layout;
    // Wrapped at the rectangle's width, so text that is too long shows mostly as too much height.
    // One pixel over is tolerated.
    font.layout(w.text, {.size = w.text_pixels, .max_width = w.rect.w, .wrap = true}, layout);
    const float slack = 1.0f;
    if (layout.size.x > w.rect.w + slack || layout.size.y > w.rect.h + slack)
        return "text \"" + w.text + "\" of " + w.path + " needs " + describe({0, 0, layout.size.x, layout.size.y}) +
               " in " + describe(w.rect);
    // A long word split over two lines could still fit the box, so each word is also measured
    // alone, without wrapping.
    std::size_t start = 0;
    while (start < w.text.size())
    {
        std::size_t end = w.text.find_first_of(" \n", start);
        if (end == std::string::npos)
            end = w.text.size();
        // Two separators in a row make an empty word, which is passed over.
        if (end > start && font.measure(std::string_view(w.text).substr(start, end - start), w.text_pixels).x >
                               w.rect.w + slack)
            return "a word of \"" + w.text + "\" in " + w.path + " is wider than " + describe(w.rect);
        // Steps over the separator. After the last word this lies past the end of the text and
        // ends the loop.
        start = end + 1;
    }
    return {};
}

} // namespace

std::vector<UiWidget> collect_widgets(World& world, const std::string& root_path)
{
    std::vector<UiWidget> out;
    // Brings the rectangles up to date before they are read. A root that is not found gives an
    // empty list, in which layout_faults() finds nothing to report.
    world.ui().layout();
    if (SceneObject* root = world.find(root_path))
        collect(*root, world.ui().screen_size(), out);
    return out;
}

UiRules rules_of(World& world)
{
    return {world.ui().screen_size(), world.ui().min_text_pixels(), world.ui().min_touch_pixels()};
}

// Expects the widgets in the order collect() gives them. Without a font the fit of the text is not
// checked, only its size.
std::vector<std::string> layout_faults(const std::vector<UiWidget>& all, const UiRules& rules, Font* font)
{
    // What a dialog's scrim covers is out of play while it is up.
    std::vector<const UiWidget*> widgets;
    for (const UiWidget& w : all)
    {
        // Each blocker drops all widgets listed before it and is not kept itself: play, scrim, ok
        // leaves only ok.
        if (w.blocker)
            widgets.clear();
        else
            widgets.push_back(&w);
    }
    std::vector<std::string> faults;
    const Rect screen{0, 0, rules.screen.x, rules.screen.y};
    // The visible part of each widget, under the same index as `widgets`. The first loop fills it
    // and the overlap check reads it.
    std::vector<Rect> seen(widgets.size());
    for (std::size_t i = 0; i < widgets.size(); ++i)
    {
        const UiWidget& w = *widgets[i];
        // A clip that holds the whole screen is no viewport: what it would cut is what leaves the screen.
        const bool viewport = w.clip.x > 0.5f || w.clip.y > 0.5f || w.clip.right() < screen.w - 0.5f ||
                              w.clip.top() < screen.h - 0.5f;
        // Only a real viewport cuts the rectangle. Otherwise it stays whole, so that the part
        // beyond the screen can be noticed below.
        seen[i] = viewport ? intersect(w.rect, w.clip) : w.rect;
        const bool scrolled_away = seen[i].w <= 0.5f || seen[i].h <= 0.5f;
        // A row half scrolled out of its viewport is not whole, and its touch size and text fit
        // are left unchecked.
        const bool whole = !scrolled_away && seen[i].w >= w.rect.w - 0.5f && seen[i].h >= w.rect.h - 0.5f;
        if (scrolled_away)
            continue;
        // Measured on the visible part, so what a scroll view hides beyond the screen is not
        // reported.
        Rect on = intersect(seen[i], screen);
        if (on.w < seen[i].w - 0.5f || on.h < seen[i].h - 0.5f)
            faults.push_back(w.path + " leaves the screen: " + describe(w.rect));
        // Half a pixel is allowed for rounding: with a least size of 48, 47.5 passes and 47.4 does
        // not.
        if (w.interactive && whole &&
            (w.rect.w < rules.min_touch_pixels - 0.5f || w.rect.h < rules.min_touch_pixels - 0.5f))
            faults.push_back(w.path + " is too small to touch: " + describe(w.rect) + ", the least is " +
                             std::to_string(int(rules.min_touch_pixels + 0.5f)) + " px");
        if (!w.text.empty())
        {
            // Applies to partly scrolled text as well, since the font size does not depend on how
            // much shows.
            if (w.text_pixels < rules.min_text_pixels - 0.01f)
                faults.push_back("text of " + w.path + " is " + std::to_string(w.text_pixels) + " px, below " +
                                 std::to_string(rules.min_text_pixels));
            if (font && whole)
                if (std::string f = text_fault(*font, w); !f.empty())
                    faults.push_back(f);
        }
    }
    for (std::size_t i = 0; i < widgets.size(); ++i)
        for (std::size_t j = i + 1; j < widgets.size(); ++j)
        {
            const UiWidget& a = *widgets[i];
            const UiWidget& b = *widgets[j];
            // A button and the label below it in the tree overlap by design; siblings and
            // unrelated widgets should not.
            if (inside(a.path, b.path) || inside(b.path, a.path))
                continue;
            // Uses the visible parts, so a scrolled-away row cannot collide. Rows from 0 to 60 and
            // from 60 to 120 share only an edge, an overlap of 0, and pass.
            Rect both = intersect(seen[i], seen[j]);
            if (both.w > 0.5f && both.h > 0.5f)
                faults.push_back(a.path + " " + describe(a.rect) + " and " + b.path + " " + describe(b.rect) +
                                 " overlap");
        }
    return faults;
}

} // namespace test
