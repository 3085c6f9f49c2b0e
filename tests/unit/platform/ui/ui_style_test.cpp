// The interface style file: classes reach the objects that name them, and a bad file or class is a clear error.
#include "platform/ui.h"
#include "platform/ui_style.h"
#include "platform/world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

namespace platform
{
namespace
{

// One name can stand in two tables with different values: "m" is 16 under spacing and 14 under
// radius, so the tests can tell which table a field was looked up in. Colours with three numbers
// and colours with four are both present on purpose, as are a named radius and a plain 10.
const char* style_file = R"({
  "palette": {"ink": [0.1, 0.1, 0.1], "accent": [1, 0.6, 0.2, 1], "panel": [0.2, 0.2, 0.3, 0.9]},
  "spacing": {"s": 8, "m": 16},
  "radius": {"m": 14},
  "type": {"body": 22, "title": 40},
  "classes": {
    "panel": {"image": {"color": "panel", "shape": "rounded", "corner_radius": "m"}},
    "text.on_accent": {"label": {"color": "ink", "size": "body", "bold": true}},
    "button": {"image": {"color": "accent", "shape": "rounded", "corner_radius": 10},
               "button": {"normal": [0.9, 0.9, 0.9], "hover": [1, 1, 1], "pressed": [0.7, 0.7, 0.7]},
               "children": {"label": "text.on_accent"}},
    "button.quiet": {"extends": "button", "image": {"color": ["accent", 0.5]}},
    "list": {"list": {"spacing": "s", "padding": "m"}}
  }
})";

// The class name is pasted into the JSON as it is, so it must hold no quotes or backslashes. The
// button's label has no style component of its own: whatever look it gets can only come through
// the button class's "children" entry.
std::string scene(const std::string& style_of_button)
{
    return R"({"objects": [{"name": "ui", "components": [{"type": "canvas"}, {"type": "ui_theme"}], "children": [
      {"name": "panel", "components": [{"type": "rect"}, {"type": "image"}, {"type": "style", "class": "panel"}]},
      {"name": "list", "components": [{"type": "rect"}, {"type": "vertical_list"}, {"type": "style", "class": "list"}]},
      {"name": "ok", "components": [{"type": "rect"}, {"type": "image"}, {"type": "button"},
                                    {"type": "style", "class": ")" +
           style_of_button + R"("}],
       "children": [{"name": "label", "components": [{"type": "rect"}, {"type": "label", "text": "OK"}]}]}]}]})";
}

// Members are destroyed in reverse order, so the world goes before the folder its content was read
// from. Keep `dir` first.
struct Loaded
{
    test::TempFolder dir;
    std::unique_ptr<World> world;
    Status status = Ok{};
};

// The files have to be in the folder before the scene loads. Nothing is asserted here: the status
// is handed back, so the same helper serves tests that expect the load to go wrong. With
// `write_style` false there is no style file at all, which is a different case from an empty one.
std::unique_ptr<Loaded> load(const std::string& style, const std::string& button_class, bool write_style = true)
{
    auto l = std::make_unique<Loaded>();
    if (write_style)
        l->dir.write("ui/style.json", style);
    l->dir.write("scenes/menu.json", scene(button_class));
    l->world = test::make_engine_world(l->dir.path());
    l->status = l->world->load_scene_now("menu");
    return l;
}

TEST(UiStyle, ClassesGiveObjectsAndTheirNamedChildrenTheirLook)
{
    auto l = load(style_file, "button");
    ASSERT_TRUE(l->status.ok()) << l->status.error().text();
    ASSERT_FALSE(l->world->content_error()) << l->world->content_error()->text();
    World& w = *l->world;

    auto* panel = w.find("ui/panel")->get_component<UiImage>();
    EXPECT_EQ(panel->color, (Color{0.2f, 0.2f, 0.3f, 0.9f}));
    EXPECT_EQ(panel->shape, UiShape::rounded);
    // The value of "m" under radius; 16 here would mean the spacing table was read.
    EXPECT_FLOAT_EQ(panel->corner_radius, 14);

    auto* list = w.find("ui/list")->get_component<UiVerticalList>();
    EXPECT_FLOAT_EQ(list->spacing, 8);
    EXPECT_FLOAT_EQ(list->padding, 16);

    auto* button = w.find("ui/ok")->get_component<UiButton>();
    // The class gives three numbers, so the alpha of 1 is filled in.
    EXPECT_EQ(button->pressed_color, (Color{0.7f, 0.7f, 0.7f, 1}));
    auto* label = w.find("ui/ok/label")->get_component<UiLabel>();
    // "body" is looked up in the type table, through button, then its "label" child, then
    // text.on_accent.
    EXPECT_FLOAT_EQ(label->font_size, 22);
    EXPECT_TRUE(label->bold);
    EXPECT_EQ(label->color, (Color{0.1f, 0.1f, 0.1f, 1}));
    EXPECT_EQ(label->text, "OK") << "the text is the scene's, not the style's";
}

TEST(UiStyle, AClassExtendsAnotherAndOverridesWhatItNames)
{
    auto l = load(style_file, "button.quiet");
    ASSERT_TRUE(l->status.ok());
    ASSERT_FALSE(l->world->content_error());
    auto* image = l->world->find("ui/ok")->get_component<UiImage>();
    // The pair ["accent", 0.5] keeps accent's red, green and blue and sets the alpha. As accent's
    // own alpha is 1, replacing it and multiplying it both give 0.5, so this does not tell the two
    // apart.
    EXPECT_EQ(image->color, (Color{1, 0.6f, 0.2f, 0.5f}));
    EXPECT_FLOAT_EQ(image->corner_radius, 10) << "kept from the base";
    EXPECT_TRUE(l->world->find("ui/ok/label")->get_component<UiLabel>()->bold) << "children come along";
}

// Each row breaks one thing and names a piece of text the error must contain, mostly the path of
// the bad entry. The load status is not looked at; the test goes by the world's content error
// alone.
TEST(UiStyle, BadFilesAndNamesAreContentErrorsThatSayWhere)
{
    struct Case
    {
        const char* name;
        std::string style;
        std::string button_class;
        bool write;
        const char* expect_in_error;
    };
    std::string unknown_colour = R"({"classes": {"button": {"image": {"color": "nope"}}}})";
    std::string bad_shape = R"({"classes": {"button": {"image": {"shape": "star"}}}})";
    std::string loop = R"({"classes": {"button": {"extends": "other"}, "other": {"extends": "button"}}})";
    // The button class is present but empty in this file and the next, so the only fault left to
    // report is the one under "readable".
    std::string tiny_share = R"({"readable": {"min_text_share": 0.9}, "classes": {"button": {}}})";
    std::string unknown_minimum = R"({"readable": {"min_font": 12}, "classes": {"button": {}}})";
    const Case cases[] = {
        {"missing file", "", "button", false, "ui/style.json: cannot open"},
        {"not json", "{", "button", true, "not valid JSON"},
        {"unknown palette colour", unknown_colour, "button", true, "classes.button.image.color: no colour \"nope\""},
        {"unknown shape", bad_shape, "button", true, "classes.button.image.shape: must be one of"},
        {"extends in a loop", loop, "button", true, "loop"},
        {"text minimum out of range", tiny_share, "button", true, "readable.min_text_share: must be a number from"},
        {"unknown minimum", unknown_minimum, "button", true, "readable.min_font: unknown entry"},
        {"unknown class", style_file, "fancy", true, "ui/ok: no interface style class \"fancy\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto l = load(c.style, c.button_class, c.write);
        // This has to be an ASSERT, because the next line reads the error's text. It also ends the
        // whole loop, so rows after a failing one are not tried.
        ASSERT_TRUE(l->world->content_error().has_value());
        EXPECT_NE(l->world->content_error()->text().find(c.expect_in_error), std::string::npos)
            << l->world->content_error()->text();
    }
}

// There is no canvas, ui_theme or style file here, only a template that names the class "panel".
// That must not count as a content error, and the image keeps the 0.3 grey its own component
// states.
TEST(UiStyle, WithoutAThemeAStyleLeavesItsObjectAlone)
{
    test::TempFolder dir;
    dir.write("templates/row.json", R"({"name": "row", "components": [{"type": "rect"},
        {"type": "image", "color": [0.3, 0.3, 0.3, 1]}, {"type": "style", "class": "panel"}]})");
    auto world = test::make_engine_world(dir.path());
    auto row = world->instantiate("row", {}, {});
    ASSERT_TRUE(row.ok()) << row.error().text();
    EXPECT_FALSE(world->content_error());
    EXPECT_EQ(row.value()->get_component<UiImage>()->color, (Color{0.3f, 0.3f, 0.3f, 1}));
}

} // namespace
} // namespace platform
