// Scene and template files: each kind of bad content is one clear error naming the file and the path.
#include "platform/assets.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

using namespace platform;

// Loads one broken template per case and checks the three parts of the error separately: where
// names the file, path leads from the root to the faulty value, and message says what is wrong.
// The path is empty when there is no parsed document to point into, as with a missing file or
// invalid JSON.
TEST(Assets, BadContentNamesFileAndPath)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> text; // none: no file at all
        const char* expect_path;
        const char* expect_message;
    };
    // The number cases fail at different stages. 1e400 does not fit a double, so the parser
    // refuses the text. 1e39 does parse but exceeds the largest float, about 3.4e38, so the field
    // is refused by its path. 18446744073709551615 is 2^64 - 1, which would turn into -1 in a
    // signed integer if the range were not checked first. The unclosed depth of 100000 arrays
    // matters because a recursive parser without a limit could run out of stack.
    const Case cases[] = {
        {"missing file", std::nullopt, "", "cannot open"},
        {"not json", "{\"name\": ", "", "not valid JSON"},
        {"unknown component", R"({"name": "x", "components": [{"type": "nope"}]})", "root.components[0].type",
         "unknown component"},
        {"wrong field type", R"({"name": "x", "components": [{"type": "label", "font_size": "big"}]})",
         "root.components[0].font_size", "expected a number"},
        {"unknown field", R"({"name": "x", "components": [{"type": "label", "colour": [1,1,1]}]})",
         "root.components[0].colour", "unknown field"},
        {"nested child", R"({"name": "x", "children": [{"name": "y", "layer": "lava"}]})",
         "root.children[0].layer", "unknown layer"},
        {"no name", R"({"components": []})", "root.name", "needs a name"},
        {"missing template", R"({"name": "x", "template": "nowhere"})", "root.template", "cannot open"},
        {"number beyond double", R"({"name": "x", "position": [1e400, 0, 0]})", "", "not valid JSON"},
        {"number beyond float", R"({"name": "x", "position": [1e39, 0, 0]})", "root.position", "expected [x, y, z]"},
        {"field beyond float", R"({"name": "x", "components": [{"type": "label", "font_size": -1e39}]})",
         "root.components[0].font_size", "expected a number"},
        {"integer that wraps to -1", R"({"name": "x", "children": [{"name": "y",
         "components": [{"type": "text_input", "character_limit": 18446744073709551615}]}]})",
         "root.children[0].components[0].character_limit", "out of range"},
        {"bad utf-8", "{\"name\": \"\xff\"}", "", "not valid JSON"},
        {"arrays without end", std::string(100000, '[') + std::string(100000, ']'), "", "nested deeper"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the file of one case from being found by the next,
        // which the missing-file case depends on.
        test::TempFolder dir;
        if (c.text)
            dir.write("templates/t.json", *c.text);
        auto w = test::make_engine_world(dir.path());
        auto t = w->assets().load_template("t");
        ASSERT_FALSE(t.ok());
        const Error& e = t.error();
        EXPECT_NE(e.where.find("t.json"), std::string::npos) << e.text();
        // The path must match exactly, while the message is only searched for a phrase, so its
        // wording may grow around it.
        EXPECT_EQ(e.path, c.expect_path) << e.text();
        EXPECT_NE(e.message.find(c.expect_message), std::string::npos) << e.text();
    }
}

TEST(Assets, FieldsLoadIntoComponentsAndTemplatesNest)
{
    test::TempFolder dir;
    dir.write("templates/row.json", R"({"name": "row", "components": [{"type": "label", "text": "hi",
        "font_size": 30, "color": "#ff8000", "align": "left"}]})");
    // The first instance gives no name and keeps the template's, so it is found as "list/row". The
    // second one overrides it, which also keeps the two paths apart.
    dir.write("scenes/s.json", R"({"objects": [{"name": "list", "children": [
        {"template": "row", "position": [1, 2, 3]}, {"name": "second", "template": "row"}]}]})");
    auto w = test::make_engine_world(dir.path());
    ASSERT_TRUE(w->load_scene_now("s").ok());
    SceneObject* first = w->find("list/row");
    SceneObject* second = w->find("list/second");
    // Stops before the pointers are used, as find gives null for a path that leads nowhere.
    ASSERT_TRUE(first && second);
    auto* l = first->get_component<UiLabel>();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->text, "hi");
    EXPECT_EQ(l->font_size, 30);
    EXPECT_EQ(l->align, TextAlign::left);
    // The green part of the colour is hex 80, which is 128 of 255 or about 0.502.
    EXPECT_NEAR(l->color.g, 128 / 255.0f, 1e-6);
    EXPECT_EQ(first->position(), (Vec3{1, 2, 3}));
    EXPECT_NE(second->get_component<UiLabel>(), l) << "each instance has its own components";
}

namespace
{
// A template whose root has `levels` objects in a chain; the last one optionally instances `leaf`.
std::string chain(int levels, const std::string& leaf = "")
{
    std::string text;
    // Opens all objects first and closes them afterwards, so each one sits in the children of the
    // one before. chain(2) gives {"name": "o0", "children": [{"name": "o1"}]}.
    for (int i = 0; i < levels; ++i)
        text += std::string(i ? ", \"children\": [" : "") + "{\"name\": \"o" + std::to_string(i) + "\"";
    // Added while the innermost object is still open, so the instance becomes its child.
    if (!leaf.empty())
        text += ", \"children\": [{\"template\": \"" + leaf + "\"}]";
    // Every brace but the last is followed by the bracket of the children list that held the
    // object, so there is one bracket fewer than levels.
    for (int i = 0; i < levels; ++i)
        text += std::string("}") + (i + 1 < levels ? "]" : "");
    return text;
}
} // namespace

// Pins the limit from both sides, 64 levels load and 65 do not. In "outer" each file is within the
// limit by itself, but 30 levels plus the 40 of "half" make 70, so the depth has to be carried on
// into the nested template.
TEST(Assets, ObjectTreesHaveADepthLimitAlsoAcrossTemplates)
{
    test::TempFolder dir;
    dir.write("templates/deep64.json", chain(64));
    dir.write("templates/deep65.json", chain(65));
    dir.write("templates/half.json", chain(40));
    dir.write("templates/outer.json", chain(30, "half"));
    auto w = test::make_engine_world(dir.path());

    auto ok = w->assets().load_template("deep64");
    ASSERT_TRUE(ok.ok()) << ok.error().text();
    // Building the objects must cope with the full depth too, not just loading them.
    auto made = w->instantiate(**ok, Vec3{}, Quat{});
    ASSERT_TRUE(made.ok()) << made.error().text();
    for (const char* name : {"deep65", "outer"})
    {
        SCOPED_TRACE(name);
        auto t = w->assets().load_template(name);
        ASSERT_FALSE(t.ok());
        EXPECT_NE(t.error().message.find("nested deeper than 64"), std::string::npos) << t.error().text();
    }
}
