// Scene and template files: each kind of bad content is one clear error naming the file and the path.
#include "platform/assets.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Assets, BadContentNamesFileAndPath)
{
    struct Case
    {
        const char* name;
        const char* text; // nullptr: no file at all
        const char* expect_path;
        const char* expect_message;
    };
    const Case cases[] = {
        {"missing file", nullptr, "", "cannot open"},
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
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        if (c.text)
            dir.write("templates/t.json", c.text);
        auto w = test::make_engine_world(dir.path());
        auto t = w->assets().load_template("t");
        ASSERT_FALSE(t.ok());
        const Error& e = t.error();
        EXPECT_NE(e.where.find("t.json"), std::string::npos) << e.text();
        EXPECT_EQ(e.path, c.expect_path) << e.text();
        EXPECT_NE(e.message.find(c.expect_message), std::string::npos) << e.text();
    }
}

TEST(Assets, FieldsLoadIntoComponentsAndTemplatesNest)
{
    test::TempFolder dir;
    dir.write("templates/row.json", R"({"name": "row", "components": [{"type": "label", "text": "hi",
        "font_size": 30, "color": "#ff8000", "align": "left"}]})");
    dir.write("scenes/s.json", R"({"objects": [{"name": "list", "children": [
        {"template": "row", "position": [1, 2, 3]}, {"name": "second", "template": "row"}]}]})");
    auto w = test::make_engine_world(dir.path());
    ASSERT_TRUE(w->load_scene_now("s").ok());
    SceneObject* first = w->find("list/row");
    SceneObject* second = w->find("list/second");
    ASSERT_TRUE(first && second);
    auto* l = first->get_component<UiLabel>();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->text, "hi");
    EXPECT_EQ(l->font_size, 30);
    EXPECT_EQ(l->align, TextAlign::left);
    EXPECT_NEAR(l->color.g, 128 / 255.0f, 1e-6);
    EXPECT_EQ(first->position(), (Vec3{1, 2, 3}));
    EXPECT_NE(second->get_component<UiLabel>(), l) << "each instance has its own components";
}
