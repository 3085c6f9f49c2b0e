// The World's object pool: finished copies wait out of the scene and come back as fresh ones; what is not
// reusable, changed, or beyond the bound is destroyed as before.
#include "platform/assets.h"
#include "platform/dump.h"
#include "platform/object_pool.h"
#include "platform/registry.h"
#include "platform/world.h"
#include "support/hook_journal.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace platform;

namespace
{

void note(const Component& c, const std::string& what) { test::HookJournal::note(c, what); }

/// A component with a designer value its frames change, run-time state, a task and every hook journaled.
class Fuse : public Component
{
public:
    // The number of frames left to live: with 3, the third frame brings it to 0 and destroys the
    // object. The template's "charge" field replaces this default.
    int charge = 3;
    int burned = 0;

    void on_create() override
    {
        // The fields of the template have to be read before this hook, or the default of 3 would
        // be saved instead of the glow's 100. The value must be kept here because the frames count
        // charge down and on_reuse has no other source for it.
        designer_charge_ = charge;
        note(*this, "create");
    }
    void on_reuse() override
    {
        charge = designer_charge_;
        burned = 0;
        note(*this, "reuse");
    }
    void on_enable() override { note(*this, "enable"); }
    void on_disable() override { note(*this, "disable"); }
    void on_start() override { note(*this, "start"); }
    void on_frame() override
    {
        ++burned;
        // The component ends its own object from inside its frame. Whether that leads to the pool
        // or to real destruction is up to the world, and the component does the same for both.
        if (--charge <= 0)
            world().destroy(object());
    }
    void on_destroy() override { note(*this, "destroy"); }

private:
    int designer_charge_ = 0;
};

/// The same without a reset of its own: never pooled.
class Plain : public Component
{
public:
    void on_destroy() override { note(*this, "gone"); }
};

/// Draws its look from the world's random numbers as it is made, as blood decals do.
class Dice : public Component
{
public:
    int face = 0;
    void on_create() override { face = world().random().range(0, 1000); }
    void on_reuse() override { face = world().random().range(0, 1000); }
};

/// Readies copies of another template as it is made, as a rocket readies its explosions.
class Shell : public Component
{
public:
    TemplateRef blast;
    void on_create() override
    {
        // A template without a blast has a null reference and readies nothing. This call may run
        // while the pool is itself making a shell, so prepare has to work when it is entered
        // again.
        if (blast)
            (void)world().pool().prepare(blast, 3, {});
    }
    // blast is not changed during a life, so there is nothing to reset, and a reused shell does
    // not ready more copies.
    void on_reuse() override {}
};

// reusable is what lets a type into the pool, and a single component without it keeps its whole
// object out. Plain is registered without it for that purpose.
void register_probes(Registry& r)
{
    r.add<Fuse>("fuse").reusable().fields([](Fuse& c, Fields& f) { f.read("charge", c.charge); });
    r.add<Shell>("shell").reusable().fields([](Shell& c, Fields& f) { f.read("blast", c.blast); });
    r.add<Plain>("plain");
    r.add<Dice>("dice").reusable();
}

using Journal = test::HookJournal;

// The root fuse burns out after 3 frames while the glow has 100, so it is the root that ends a
// copy. Members are destroyed in reverse order: the template references go first, then the world,
// and the folder with its files last.
struct PoolWorld
{
    test::TempFolder dir;
    std::unique_ptr<World> w;
    TemplateRef spark;
    TemplateRef plain;

    PoolWorld()
    {
        dir.write("templates/spark.json", R"({"name": "spark", "tag": "fx", "components": [{"type": "fuse",
            "charge": 3}], "children": [{"name": "glow", "position": [0, 1, 0], "components": [{"type": "fuse",
            "charge": 100}]}]})");
        dir.write("templates/plain.json", R"({"name": "plain", "components": [{"type": "plain"}]})");
        dir.write("templates/dice.json", R"({"name": "dice", "components": [{"type": "dice"}]})");
        dir.write("scenes/empty.json", R"({"objects": []})");
        w = test::make_engine_world(dir.path(), register_probes);
        spark = load("spark");
        plain = load("plain");
    }
    TemplateRef load(const char* name)
    {
        // Expectations that stop the test cannot be used in a function that returns a value, so a
        // failed load is reported and then answered with null.
        auto t = w->assets().load_template(name);
        EXPECT_TRUE(t.ok());
        return t.ok() ? t.value() : nullptr;
    }
    SceneObject& make(const TemplateRef& t, Vec3 at = {})
    {
        auto made = w->pool().instantiate(t, at, Quat::identity());
        EXPECT_TRUE(made.ok());
        return *made.value();
    }
    [[nodiscard]] int roots_named(std::string_view name) const
    {
        // Counts roots only, so the "glow" child is not included. Adding a bool counts one for
        // each match.
        int n = 0;
        for (const auto& r : w->roots())
            n += r->name() == name;
        return n;
    }
};

} // namespace

TEST(ObjectPool, AFinishedCopyWaitsOutOfTheSceneAndComesBackAsAFreshOne)
{
    Journal j;
    PoolWorld p;
    SceneObject& first = p.make(p.spark, {1, 0, 0});
    // Taken before the copy finishes: these must read as empty afterwards although the object
    // itself still exists in the pool.
    Ref<SceneObject> old_ref = first;
    Ref<Fuse> old_fuse = *first.get_component<Fuse>();
    SceneObject& glow = *first.find_child("glow");
    Fuse& inner = *glow.get_component<Fuse>();
    // What a life may change: the child's pose and flag, a component's switch and state.
    glow.set_local_position({5, 5, 5});
    glow.set_active(false);
    first.set_tag("used");
    // The charge goes 3, 2, 1, 0, so the root destroys its object in the third frame.
    test::pump(*p.w, 3);
    EXPECT_EQ(p.roots_named("spark"), 0);
    EXPECT_EQ(p.w->pool().waiting(*p.spark), 1u);
    EXPECT_FALSE(old_ref) << "the finished copy reads as gone";
    EXPECT_FALSE(old_fuse) << "and so do its components";
    EXPECT_EQ(p.w->find_with_tag("used"), nullptr);
    EXPECT_EQ(p.w->find_component_of_type<Fuse>([](const Fuse&) { return true; }), nullptr)
        << "a waiting copy is found by no lookup";
    EXPECT_EQ(dump_world(*p.w).find("spark"), std::string::npos) << "nor listed in a dump";
    auto lines = j.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.destroy"), 0) << "it is kept, not destroyed";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.disable"), 1);

    SceneObject& again = p.make(p.spark, {0, 0, 7});
    EXPECT_EQ(&again, &first) << "the same object, reused";
    // take also empties the journal, so only hooks since the last call appear. The whole tree is
    // reset before any part is enabled, parents first, so on_enable can count on finished resets
    // in the children.
    EXPECT_EQ(j.take(), (std::vector<std::string>{"spark.reuse", "glow.reuse", "spark.enable", "glow.enable"}));
    EXPECT_EQ(again.position(), (Vec3{0, 0, 7}));
    EXPECT_EQ(again.tag(), "fx");
    EXPECT_TRUE(glow.active_self());
    // The pose comes from the template again, not the {5, 5, 5} left by the previous life.
    EXPECT_EQ(glow.local_position(), (Vec3{0, 1, 0}));
    EXPECT_EQ(inner.charge, 100);
    EXPECT_EQ(p.roots_named("spark"), 1);
    EXPECT_EQ(p.w->pool().waiting(*p.spark), 0u);

    // It starts again and lives its full charge, as a new copy would.
    test::pump(*p.w, 1);
    EXPECT_EQ(j.take(), (std::vector<std::string>{"spark.start", "glow.start"}));
    // One frame has already run, so the charge is 2. The second frame leaves 1 and the copy still
    // lives; the third brings it to 0.
    Ref<SceneObject> ref = again;
    test::pump(*p.w, 1);
    EXPECT_TRUE(ref);
    test::pump(*p.w, 1);
    EXPECT_FALSE(ref);
}

// Each change makes the object differ in structure from its template, or uses a type that cannot
// reset itself, so handing it out again would not give a fresh copy.
TEST(ObjectPool, WhatCannotBeReusedIsDestroyedAsBefore)
{
    struct Case
    {
        const char* name;
        bool use_plain;
        void (*change)(World&, SceneObject&);
        const char* last_hook;
    };
    const Case cases[] = {
        {"a type without a reset", true, [](World&, SceneObject&) {}, "plain.gone"},
        {"a component added", false, [](World&, SceneObject& o) { o.add_component<Plain>(); }, "spark.destroy"},
        {"a child removed", false, [](World& w, SceneObject& o) { w.destroy(*o.child(0)); }, "spark.destroy"},
        {"moved under a parent", false, [](World& w, SceneObject& o) { o.set_parent(&w.create_object("holder")); },
         "spark.destroy"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Journal j;
        PoolWorld p;
        const TemplateRef& t = c.use_plain ? p.plain : p.spark;
        SceneObject& o = p.make(t);
        c.change(*p.w, o);
        // Lets the change take effect, such as the removal of the child, before the object itself
        // is finished. One frame leaves the fuse at 2, so it does not end the object ahead of the
        // explicit destroy.
        test::pump(*p.w, 1);
        p.w->destroy(o);
        test::pump(*p.w, 1);
        EXPECT_EQ(p.w->pool().waiting(*t), 0u);
        auto lines = j.take();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.last_hook), 1) << "destroyed for real, once";
    }
}

TEST(ObjectPool, TheWaitingCopiesAreBoundedAndABurstInstantiatesBeyondThem)
{
    Journal j;
    PoolWorld p;
    // All three copies burn out in the same frame: two fill the capacity and the third has no
    // room.
    p.w->pool().set_capacity(2);
    std::vector<SceneObject*> live;
    for (int i = 0; i < 3; ++i)
        live.push_back(&p.make(p.spark));
    test::pump(*p.w, 3);
    EXPECT_EQ(p.w->pool().waiting(*p.spark), 2u);
    auto lines = j.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.destroy"), 1) << "the third one is destroyed";

    std::vector<SceneObject*> burst;
    // Four are asked for while two wait, so two are reused and two are built. The capacity limits
    // the waiting copies, not the live ones.
    for (int i = 0; i < 4; ++i)
        burst.push_back(&p.make(p.spark));
    EXPECT_EQ(p.roots_named("spark"), 4);
    EXPECT_EQ(p.w->pool().waiting(*p.spark), 0u);
    lines = j.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.reuse"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.create"), 2);

    p.w->pool().set_capacity(0);
    test::pump(*p.w, 3);
    EXPECT_EQ(p.w->pool().waiting(*p.spark), 0u) << "capacity 0 pools nothing";
}

TEST(ObjectPool, ASceneLoadAndTheWorldsEndDestroyTheWaitingCopies)
{
    // The journal is declared outside the block so that it outlives the world and still receives
    // the hooks of its end.
    Journal j;
    {
        PoolWorld p;
        p.make(p.spark);
        test::pump(*p.w, 3);
        ASSERT_EQ(p.w->pool().waiting(*p.spark), 1u);
        j.take();
        ASSERT_TRUE(p.w->load_scene_now("empty").ok());
        EXPECT_EQ(p.w->pool().waiting(*p.spark), 0u);
        // Children are destroyed before their parent, the opposite of the order in which they are
        // reset and enabled.
        EXPECT_EQ(j.take(), (std::vector<std::string>{"glow.destroy", "spark.destroy"}));

        p.make(p.spark);
        test::pump(*p.w, 3);
        ASSERT_EQ(p.w->pool().waiting(*p.spark), 1u);
        j.take();
    }
    EXPECT_EQ(j.take(), (std::vector<std::string>{"glow.destroy", "spark.destroy"}));
}

TEST(ObjectPool, CopiesPreparedAheadWaitUnseenUpToTheCountAndTheBound)
{
    Journal j;
    PoolWorld p;
    // The return value matches the number of copies waiting: 2 here, 2 again when the call is
    // repeated, and 1 further down while one copy is out in the scene.
    EXPECT_EQ(p.w->pool().prepare(p.spark, 2, {3, 0, 0}), 2u);
    EXPECT_EQ(p.roots_named("spark"), 0) << "parked at once, never in the scene";
    EXPECT_EQ(p.w->find_component_of_type<Fuse>([](const Fuse&) { return true; }), nullptr);
    EXPECT_EQ(p.w->pool().prepare(p.spark, 2, {}), 2u) << "a count already made makes nothing more";
    auto lines = j.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.create"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.start"), 0) << "no frame of its own";

    // Handed out as reused copies, fresh, where they are asked for; the third is built. A copy out in the scene
    // still counts as made.
    SceneObject& a = p.make(p.spark, {0, 0, 1});
    EXPECT_EQ(p.w->pool().prepare(p.spark, 2, {}), 1u);
    // This takes the last waiting copy and the next call finds none, which makes two reuses and
    // one creation in all.
    p.make(p.spark);
    p.make(p.spark);
    lines = j.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.reuse"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.create"), 1);
    EXPECT_EQ(a.position(), (Vec3{0, 0, 1}));
    EXPECT_EQ(a.get_component<Fuse>()->charge, 3);
    test::pump(*p.w, 1);
    // Prepared and newly built copies start alike, in the first frame after they are handed out,
    // each root before its child.
    EXPECT_EQ(j.take(), (std::vector<std::string>{"spark.start", "glow.start", "spark.start", "glow.start", "spark.start",
                                                  "glow.start"}));

    // A count above the capacity is that template's own bound: all of them come back when they finish together.
    PoolWorld q;
    // The capacity is lower than the count prepared below, so five copies waiting can only come
    // from the prepared count.
    q.w->pool().set_capacity(3);
    EXPECT_EQ(q.w->pool().prepare(q.spark, 5, {}), 5u);
    std::vector<SceneObject*> out;
    for (int i = 0; i < 5; ++i)
        out.push_back(&q.make(q.spark));
    for (SceneObject* o : out)
        q.w->destroy(*o);
    test::pump(*q.w, 1);
    EXPECT_EQ(q.w->pool().waiting(*q.spark), 5u);
    j.take();
    // Capacity 0 still pools nothing, and a type that is not pooled gets nothing.
    q.w->pool().set_capacity(0);
    EXPECT_EQ(q.w->pool().waiting(*q.spark), 0u);
    EXPECT_EQ(q.w->pool().prepare(q.spark, 5, {}), 0u);
    EXPECT_EQ(q.w->pool().prepare(q.plain, 2, {}), 0u);
    EXPECT_EQ(q.roots_named("plain"), 0);
    lines = j.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "spark.create"), 0);
}

// Making a shell adds an entry for "spark" to the pool while the pool is still busy with the entry
// for "shell". A reference into the pool's storage that is held across the making of a copy could
// go stale at that point.
TEST(ObjectPool, ACopyMadeAheadMayReadyCopiesOfAnotherTemplate)
{
    // Each template is new to the pool when it is first readied, the inner one while the outer one is being made.
    PoolWorld p;
    p.dir.write("templates/shell.json", R"({"name": "shell", "components": [{"type": "shell", "blast": "spark"}]})");
    TemplateRef shell = p.load("shell");
    ASSERT_TRUE(shell);
    // Each of the four shells asks for 3 sparks as it is created. The first call makes them and
    // the other three find the count met, so there are 3 and not 12.
    EXPECT_EQ(p.w->pool().prepare(shell, 4, {}), 4u);
    EXPECT_EQ(p.w->pool().waiting(*shell), 4u);
    EXPECT_EQ(p.w->pool().waiting(*p.spark), 3u) << "readied once, by the first shell";
    EXPECT_EQ(p.roots_named("shell") + p.roots_named("spark"), 0);
    // Handing out a shell runs its empty reset and readies nothing, so the sparks drop from 3 to 2
    // only through the next line.
    p.make(shell);
    p.make(p.spark);
    EXPECT_EQ(p.w->pool().waiting(*shell), 3u);
    EXPECT_EQ(p.w->pool().waiting(*p.spark), 2u);
}

TEST(ObjectPool, CopiesPreparedAheadLeaveTheWorldsRandomNumbersAsTheyWere)
{
    // The two worlds have to start with the same random sequence, since one serves as the measure
    // for the other.
    PoolWorld ahead, plain;
    TemplateRef dice = ahead.load("dice");
    // Each of the four copies draws a number in on_create, so the pool has to put the generator
    // back afterwards for the next line to hold.
    ASSERT_EQ(ahead.w->pool().prepare(dice, 4, {}), 4u);
    // The comparison draws one number from each world, which keeps the two sequences in step for
    // the checks below.
    EXPECT_EQ(ahead.w->random().next_u64(), plain.w->random().next_u64())
        << "the game draws what it would have drawn without the copies made ahead";
    // A copy handed out draws its look as it comes back, as a new one would.
    SceneObject& used = ahead.make(dice);
    (void)plain.make(plain.load("dice"));
    // One face is drawn in on_reuse and the other in on_create, but both take the next number of
    // the same sequence. The last line checks that both ways used up equally many numbers.
    EXPECT_EQ(used.get_component<Dice>()->face, plain.w->find_component<Dice>()->face);
    EXPECT_EQ(ahead.w->random().next_u64(), plain.w->random().next_u64());
}
