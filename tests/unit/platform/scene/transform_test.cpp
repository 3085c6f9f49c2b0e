// Transforms: world poses read through parents stay true after every kind of change above or at an object, also
// when they were read before the change.
#include "platform/world.h"
#include "support/temp_folder.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace platform;

namespace
{

// The world pose computed afresh from the local transforms, the way a reader expects it.
Vec3 walked_position(const SceneObject& o)
{
    // Each turn of the loop takes the point one level up: scale, then rotate, then translate, an
    // order that cannot be swapped. With the chain below, the leaf's (0.25, 0, 1) becomes (0.5, 0,
    // 1) by the middle one's scale of (2, 1, 1), then (0.5, 1, 1.5) by its offset, and only then
    // meets the root's turn and position.
    Vec3 p = o.local_position();
    for (const SceneObject* a = o.parent(); a; a = a->parent())
    {
        Vec3 s = a->local_scale();
        p = rotate(a->local_rotation(), Vec3{p.x * s.x, p.y * s.y, p.z * s.z}) + a->local_position();
    }
    return p;
}

Quat walked_rotation(const SceneObject& o)
{
    // Each ancestor multiplies from the left, so the object's own rotation applies first and the
    // root's last. Scale takes no part.
    Quat r = o.local_rotation();
    for (const SceneObject* a = o.parent(); a; a = a->parent())
        r = a->local_rotation() * r;
    return r;
}

// The World owns the objects and the pointers only refer to them, so they are good for as long as
// this struct holds the World. Returning the struct moves the unique_ptr, not the World, and
// leaves the pointers valid.
struct Chain
{
    std::unique_ptr<World> world;
    SceneObject* root = nullptr;
    SceneObject* mid = nullptr;
    SceneObject* leaf = nullptr;
    SceneObject* other = nullptr;
};

Chain make_chain()
{
    Chain c;
    c.world = test::make_engine_world();
    World& w = *c.world;
    c.root = &w.create_object("root");
    c.mid = &w.create_object("mid", c.root);
    c.leaf = &w.create_object("leaf", c.mid);
    c.other = &w.create_object("other");
    c.root->set_local_position({1, 2, 3});
    c.root->set_local_rotation(Quat::euler(0, 30, 0));
    c.mid->set_local_position({0, 1, 0.5f});
    // An uneven scale with a leaf offset along x makes a pose that leaves out the parent's scale
    // come out wrong.
    c.mid->set_local_scale({2, 1, 1});
    c.leaf->set_local_position({0.25f, 0, 1});
    c.leaf->set_local_rotation(Quat::euler(10, 0, 0));
    c.other->set_local_position({-4, 0, 7});
    c.other->set_local_rotation(Quat::euler(0, -90, 0));
    return c;
}

// Compares without a tolerance, so the walk above has to apply its steps as the engine does, not
// merely reach a nearby value.
void expect_true_pose(const SceneObject& o, const std::string& change)
{
    Vec3 p = o.position();
    Vec3 want = walked_position(o);
    EXPECT_EQ(p, want) << o.name() << " after " << change << ": (" << p.x << ", " << p.y << ", " << p.z
                       << ") instead of (" << want.x << ", " << want.y << ", " << want.z << ")";
    EXPECT_EQ(o.rotation(), walked_rotation(o)) << o.name() << " after " << change;
}

TEST(Transform, AWorldPoseFollowsEveryChangeAboveOrAtTheObject)
{
    struct Case
    {
        const char* change;
        std::function<void(Chain&)> apply;
    };
    const Case cases[] = {
        {"the root moves", [](Chain& c) { c.root->set_local_position({5, 0, -1}); }},
        {"the root turns", [](Chain& c) { c.root->set_local_rotation(Quat::euler(0, 120, 0)); }},
        {"the root is placed in the world", [](Chain& c) { c.root->set_position({-3, 1, 2}); }},
        {"the root is turned in the world", [](Chain& c) { c.root->set_rotation(Quat::euler(20, 0, 0)); }},
        {"the middle one is scaled", [](Chain& c) { c.mid->set_local_scale({1, 3, 0.5f}); }},
        {"the middle one looks elsewhere", [](Chain& c) { c.mid->look_at({10, 0, 10}); }},
        {"the leaf is placed in the world", [](Chain& c) { c.leaf->set_position({0, 0, 0}); }},
        {"the leaf is turned in the world", [](Chain& c) { c.leaf->set_rotation(Quat::euler(0, 0, 45)); }},
        {"the middle one moves under another parent, keeping its pose",
         [](Chain& c) { c.mid->set_parent(c.other, true); }},
        {"the middle one moves under another parent, keeping its local transform",
         [](Chain& c) { c.mid->set_parent(c.other, false); }},
        {"the middle one goes to the scene root, keeping its local transform",
         [](Chain& c) { c.mid->set_parent(nullptr, false); }},
        {"the root goes under another object, keeping its local transform",
         [](Chain& c) { c.root->set_parent(c.other, false); }},
        {"the new parent moves after the move",
         [](Chain& c) {
             // The leaf is read between the two changes so that it has a pose from under its new
             // parent, which the move of that parent must then make stale.
             c.mid->set_parent(c.other, false);
             (void)c.leaf->position();
             c.other->set_local_position({9, 9, 9});
         }},
    };
    for (const Case& k : cases)
    {
        // A fresh chain for each case keeps the changes from adding up, so a failure belongs to
        // the one change it names.
        Chain c = make_chain();
        // Read every pose first, as a reader that keeps poses would have them before the change.
        for (SceneObject* o : {c.root, c.mid, c.leaf, c.other})
            (void)o->position();
        k.apply(c);
        // All four objects are checked, not only those below the change, since some cases alter
        // which of them are above the others.
        for (SceneObject* o : {c.root, c.mid, c.leaf, c.other})
            expect_true_pose(*o, k.change);
    }
}

TEST(Transform, KeepingTheWorldPoseAcrossANewParentLeavesItWhereItWas)
{
    Chain c = make_chain();
    Vec3 before = c.leaf->position();
    Quat turned = c.leaf->rotation();
    // With true the leaf's local transform is worked out again from its world pose and the new
    // parent. That brings rounding, hence the tolerances against the old pose.
    c.leaf->set_parent(c.other, true);
    EXPECT_NEAR(distance(c.leaf->position(), before), 0, 1e-5f);
    // A quaternion and its negative stand for the same rotation, so a dot product of -1 is as good
    // as 1.
    EXPECT_NEAR(std::abs(dot(c.leaf->rotation(), turned)), 1, 1e-5f);
    expect_true_pose(*c.leaf, "a move under another parent");
}

TEST(Transform, AnInstantiatedTreeReadsItsPlaceBelowTheRoot)
{
    test::TempFolder dir;
    dir.write("templates/pair.json", R"({"name": "top", "position": [3, 3, 3],
        "children": [{"name": "child", "position": [1, 0, 0]}]})");
    auto w = test::make_engine_world(dir.path());
    SceneObject& holder = w->create_object("holder");
    // The holder is moved and read before the template is made under it, so the new objects join a
    // parent whose pose has already been asked for.
    holder.set_local_position({0, 5, 0});
    (void)holder.position();
    // The place given here is in world space and replaces the template's own (3, 3, 3). Under a
    // holder at (0, 5, 0) without rotation, the top object therefore needs a local position of (0,
    // -5, 2) to stand at (0, 0, 2).
    auto made = w->instantiate("pair", {0, 0, 2}, Quat::euler(0, 90, 0), &holder);
    ASSERT_TRUE(made.ok()) << made.error().text();
    SceneObject* c = made.value()->find_child("child");
    ASSERT_NE(c, nullptr);
    expect_true_pose(*c, "instantiation under a placed holder");
    EXPECT_NEAR(distance(made.value()->position(), {0, 0, 2}), 0, 1e-5f);
}

} // namespace
