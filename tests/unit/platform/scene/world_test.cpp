// The scene graph and the frame: hook order, deferred destruction, Ref, lookups and messages.
#include "platform/registry.h"
#include "platform/world.h"
#include "support/hook_journal.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

using namespace platform;

namespace
{

// The journal is reached through a static call, so a Recorder made from a template or scene file
// needs no pointer to the test's journal.
void note(const Component& c, const char* hook) { test::HookJournal::note(c, hook); }

// Journals each hook it gets as the object's name and the hook, such as "child.enable", so a test
// can compare the order across several objects as one list.
class Recorder : public Component
{
public:
    void on_create() override { note(*this, "create"); }
    void on_enable() override { note(*this, "enable"); }
    void on_disable() override { note(*this, "disable"); }
    void on_start() override { note(*this, "start"); }
    void on_frame() override { note(*this, "frame"); }
    void on_physics_step() override { note(*this, "physics"); }
    void on_destroy() override { note(*this, "destroy"); }
};

// Overrides no hook, so it leaves no journal entries; tests use it as something to look up, to
// listen with or to tie a subscription to.
class Idle : public Component
{
};

// The number tells instances of one type apart. It comes from the "number" field in a scene file
// or is set by code.
class Numbered : public Component
{
public:
    int number = 0;
};

// The names given here are the ones the JSON in these tests uses as "type", so the two must change
// together. Worlds that load such files, or add these components, are made with this function.
void register_probes(Registry& r)
{
    r.add<Recorder>("recorder");
    r.add<Idle>("idle");
    r.add<Numbered>("numbered").fields([](Numbered& c, Fields& f) { f.read("number", c.number); });
}

using Journal = test::HookJournal;

} // namespace

TEST(World, HooksRunInFrameOrder)
{
    Journal j;
    test::TempFolder dir;
    dir.write("templates/pair.json", R"({"name": "parent", "components": [{"type": "recorder"}],
        "children": [{"name": "child", "components": [{"type": "recorder"}]}]})");
    auto w = test::make_engine_world(dir.path(), register_probes);
    auto made = w->instantiate("pair", {}, {});
    ASSERT_TRUE(made.ok()) << made.error().text();
    // The whole tree is created before any part of it is enabled, so on_enable in the parent can
    // count on the child's on_create having run. Within each hook the parent comes first.
    EXPECT_EQ(j.take(), (std::vector<std::string>{"parent.create", "child.create", "parent.enable", "child.enable"}));

    test::pump(*w, 1, 0.02f);
    // Start once, then one fixed step of 0.02 s, then the frame.
    EXPECT_EQ(j.take(), (std::vector<std::string>{"parent.start", "child.start", "parent.physics", "child.physics",
                                                  "parent.frame", "child.frame"}));
    // Half a fixed step is carried over here. The last frame below adds another 0.01 s, which
    // completes 0.02 s, and that is why physics shows up again there.
    test::pump(*w, 1, 0.01f);
    EXPECT_EQ(j.take(), (std::vector<std::string>{"parent.frame", "child.frame"})) << "no fixed step is due yet";

    w->destroy(*made.value());
    EXPECT_TRUE(j.take().empty()) << "destruction waits for the end of the frame";
    test::pump(*w, 1, 0.01f);
    // The doomed objects still get their full last frame. Teardown then runs from the child up,
    // each object disabled before it is destroyed, so a child never outlives its parent.
    EXPECT_EQ(j.take(), (std::vector<std::string>{"parent.physics", "child.physics", "parent.frame", "child.frame",
                                                  "child.disable", "child.destroy", "parent.disable",
                                                  "parent.destroy"}));
}

TEST(World, DestroyedObjectReadsAsNoneThroughRef)
{
    auto w = test::make_engine_world("", register_probes);
    SceneObject& o = w->create_object("thing");
    Idle& c = o.add_component<Idle>();
    Ref<SceneObject> ro(o);
    Ref<Idle> rc(c);
    // A Ref to the base class made from a Ref to the derived one must go empty along with it.
    Ref<Component> base = rc;
    w->destroy(o);
    EXPECT_EQ(ro.get(), &o) << "still there until the end of the frame";
    test::pump(*w, 1);
    EXPECT_FALSE(ro);
    EXPECT_FALSE(rc);
    EXPECT_FALSE(base);
    // A new object in the freed slot is not the old one.
    SceneObject& again = w->create_object("again");
    EXPECT_FALSE(ro);
    EXPECT_TRUE(Ref<SceneObject>(again));
}

TEST(World, SetActivePropagatesToChildrenAndTheirComponents)
{
    Journal j;
    auto w = test::make_engine_world("", register_probes);
    SceneObject& parent = w->create_object("parent");
    SceneObject& child = w->create_object("child", &parent);
    auto& rec = child.add_component<Recorder>();
    // Empties the journal of the create and enable entries, so that what follows comes from
    // set_active alone.
    j.take();
    parent.set_active(false);
    EXPECT_FALSE(child.active_in_hierarchy());
    // The child's own flag is untouched by the parent's change; only the state worked out through
    // the hierarchy differs. That is how the child can come back when the parent does.
    EXPECT_TRUE(child.active_self());
    EXPECT_FALSE(rec.is_active_and_enabled());
    test::pump(*w, 1);
    // The list covers both the set_active call and the frame after it, so neither on_start nor
    // on_frame has run for the inactive component.
    EXPECT_EQ(j.take(), (std::vector<std::string>{"child.disable"})) << "inactive components get no frames";
    parent.set_active(true);
    EXPECT_EQ(j.take(), (std::vector<std::string>{"child.enable"}));
}

TEST(World, LookupsByPathTagAndKind)
{
    test::TempFolder dir;
    // Four idle components in all: on a, cards, hidden and b. Only the one on hidden is inactive,
    // which accounts for the counts of three and four below.
    dir.write("scenes/s.json", R"({"objects": [
        {"name": "a", "tag": "SP", "components": [{"type": "idle"}], "children": [
            {"name": "scroll", "children": [{"name": "cards", "components": [{"type": "idle"}]}]},
            {"name": "hidden", "active": false, "tag": "SP", "components": [{"type": "idle"}]}]},
        {"name": "b", "tag": "SP", "components": [{"type": "idle"}, {"type": "recorder"}]}]})");
    auto w = test::make_engine_world(dir.path(), register_probes);
    ASSERT_TRUE(w->load_scene_now("s").ok());
    SceneObject* a = w->find("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->find_child("scroll/cards"), w->find("a/scroll/cards"));
    EXPECT_EQ(a->find_child("scroll/missing"), nullptr);
    EXPECT_EQ(a->find_child("hidden")->name(), "hidden") << "paths find inactive objects";
    EXPECT_EQ(a->child(1)->name(), "hidden");
    EXPECT_EQ(a->child(2), nullptr);

    std::vector<SceneObject*> tagged;
    w->find_all_with_tag("SP", tagged);
    ASSERT_EQ(tagged.size(), 2u) << "the inactive one is not found by tag";
    EXPECT_EQ(tagged[0]->name(), "a");
    EXPECT_EQ(tagged[1]->name(), "b");

    std::vector<Idle*> all;
    // Results come in scene order, each object before its children and a whole tree before the
    // next root: a, cards, b.
    w->find_components(all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(&all[0]->object(), a);
    EXPECT_EQ(all[1]->object().name(), "cards");
    EXPECT_EQ(all[2]->object().name(), "b");
    std::vector<Idle*> with_inactive;
    w->find_components(with_inactive, true);
    EXPECT_EQ(with_inactive.size(), 4u);

    SceneObject* cards = w->find("a/scroll/cards");
    // The search begins at the object itself, so cards yields its own component, while scroll has
    // none and yields that of a.
    EXPECT_EQ(cards->get_component_in_parent<Idle>(), cards->get_component<Idle>());
    EXPECT_EQ(w->find("a/scroll")->get_component_in_parent<Idle>(), a->get_component<Idle>());
    // The only recorder is on b, outside the tree of a.
    EXPECT_EQ(a->get_component_in_children<Recorder>(), nullptr);
    EXPECT_EQ(w->find("a/hidden")->get_component<Idle>(), a->child(1)->get_component<Idle>());
    std::vector<Idle*> under;
    // The object asked counts as part of its own tree: a, cards and the inactive hidden make
    // three.
    a->get_components_in_children(under, true);
    EXPECT_EQ(under.size(), 3u);
}

TEST(World, LookupByTypeFollowsEveryCreationAndDestruction)
{
    test::TempFolder dir;
    dir.write("scenes/s.json", R"({"objects": [
        {"name": "a", "components": [{"type": "numbered", "number": 1}], "children": [
            {"name": "hidden", "active": false, "components": [{"type": "numbered", "number": 2}]}]},
        {"name": "b", "components": [{"type": "idle"}, {"type": "numbered", "number": 3}]}]})");
    auto w = test::make_engine_world(dir.path(), register_probes);
    ASSERT_TRUE(w->load_scene_now("s").ok());
    // Finds by the number held at the time of the call, and gives null when no component matches.
    auto find = [&](int n) {
        return w->find_component_of_type<Numbered>([n](const Numbered& c) { return c.number == n; });
    };
    EXPECT_EQ(find(1), w->find("a")->get_component<Numbered>());
    EXPECT_EQ(find(2), w->find("a/hidden")->get_component<Numbered>()) << "inactive objects are found";
    EXPECT_EQ(find(3), w->find("b")->get_component<Numbered>());
    EXPECT_EQ(find(4), nullptr);

    SceneObject& made = w->create_object("made");
    // The number is set after the component has been added, so a lookup that remembered values
    // from creation would miss it.
    made.add_component<Numbered>().number = 4;
    EXPECT_EQ(find(4), made.get_component<Numbered>()) << "made by code";

    // Destruction takes effect at the end of the frame; the ones listed after the gone one stay found.
    w->destroy(*w->find("a"));
    EXPECT_NE(find(1), nullptr);
    test::pump(*w, 1);
    EXPECT_EQ(find(1), nullptr);
    EXPECT_EQ(find(2), nullptr) << "children go with their parent";
    EXPECT_EQ(find(3), w->find("b")->get_component<Numbered>());
    EXPECT_EQ(find(4), w->find("made")->get_component<Numbered>());
    // Destroys one component and leaves its object and the object's other components in place,
    // unlike the call on an object above.
    w->destroy(*w->find("b")->get_component<Numbered>());
    test::pump(*w, 1);
    EXPECT_EQ(find(3), nullptr) << "a component destroyed alone";
    EXPECT_NE(w->find("b")->get_component<Idle>(), nullptr);

    // Loading the same scene again drops the object made by code, which was not marked to be kept,
    // and brings back number 1 as a new component.
    ASSERT_TRUE(w->load_scene_now("s").ok());
    EXPECT_EQ(find(4), nullptr) << "a new scene";
    EXPECT_EQ(find(1), w->find("a")->get_component<Numbered>());
}

TEST(World, SendMessageReachesEveryListenerAndNoneIsFine)
{
    auto w = test::make_engine_world("", register_probes);
    SceneObject& o = w->create_object("rocket");
    int got = 0;
    // Two components on one object listen for the same message. The different weights show that
    // each ran exactly once: 2 + 10 * 2 = 22.
    o.add_component<Idle>().listen("Init", [&](const std::any& a) { got += std::any_cast<int>(a); });
    o.add_component<Idle>().listen("Init", [&](const std::any& a) { got += 10 * std::any_cast<int>(a); });
    w->send_message(o, "Init", 2);
    EXPECT_EQ(got, 22);
    w->send_message(o, "NobodyListens", 5);
    EXPECT_EQ(got, 22);
}

TEST(World, SceneLoadKeepsKeptObjectsAndTellsSubscribers)
{
    test::TempFolder dir;
    dir.write("scenes/one.json", R"({"objects": [{"name": "keeper", "components": [{"type": "idle"}]},
        {"name": "gone"}]})");
    dir.write("scenes/two.json", R"({"objects": [{"name": "new"}]})");
    auto w = test::make_engine_world(dir.path(), register_probes);
    ASSERT_TRUE(w->load_scene_now("one").ok());
    SceneObject* keeper = w->find("keeper");
    w->keep_across_scenes(*keeper);
    std::vector<std::string> heard;
    // The subscription is tied to a component on the kept object, so it is still there when the
    // new scene arrives.
    w->on_scene_loaded(*keeper->get_component<Idle>(), [&](const std::string& s) { heard.push_back(s); });
    // Taken while the object still exists, as after the switch there would be nothing left to
    // point at.
    Ref<SceneObject> gone(w->find("gone"));
    w->load_scene("two");
    EXPECT_EQ(w->scene_name(), "one") << "the switch happens at the end of the frame";
    test::pump(*w, 1);
    EXPECT_EQ(w->scene_name(), "two");
    // The second scene has no object of this name, and the pointer is the same, so this is the
    // kept object and not a new one.
    EXPECT_EQ(w->find("keeper"), keeper);
    EXPECT_FALSE(gone);
    EXPECT_TRUE(w->find("new"));
    EXPECT_EQ(heard, (std::vector<std::string>{"two"}));
}
