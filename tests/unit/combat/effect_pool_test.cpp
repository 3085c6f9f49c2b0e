// The fight's pooled effects: a copy handed out again acts as a fresh one (the state its last life left behind
// would show here), and a finished one goes back to the pool whichever way it ends.
#include "combat/presentation.h"
#include "combat/rocket.h"
#include "match/level_object.h"
#include "support/allocation_counter.h"
#include "support/character_world.h"
#include "support/test_world.h"

#include "platform/assets.h"
#include "platform/object_pool.h"
#include "platform/render_components.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using namespace platform;
using test::pump;

TemplateRef template_of(World& w, const char* name)
{
    auto t = w.assets().load_template(name);
    EXPECT_TRUE(t.ok());
    return t.ok() ? t.value() : nullptr;
}

SceneObject& pooled(World& w, const TemplateRef& t, Vec3 at, Quat turn = Quat::identity())
{
    auto made = w.pool().instantiate(t, at, turn);
    EXPECT_TRUE(made.ok());
    return *made.value();
}

/// Runs frames until the object is gone; how many it took, or -1 when it stayed.
int frames_until_gone(World& w, SceneObject& o, int most = 2000)
{
    Ref<SceneObject> ref = o;
    for (int i = 1; i <= most; ++i)
    {
        pump(w, 1);
        if (!ref)
            return i;
    }
    return -1;
}

std::shared_ptr<game::Damage> record(int count, int owner)
{
    auto d = std::make_shared<game::Damage>();
    d->count = count;
    d->owner_id = owner;
    return d;
}

} // namespace

TEST(EffectPool, ATimedEffectLivesItsWholeTimeAndBurstsAgainWhenReused)
{
    for (const char* name : {"bullet_impact", "blood_impact", "explosion"})
    {
        SCOPED_TRACE(name);
        auto w = test::make_room_world();
        TemplateRef t = template_of(*w, name);
        SceneObject& first = pooled(*w, t, {1, 1, 1});
        const int life = frames_until_gone(*w, first);
        ASSERT_GT(life, 10);
        ASSERT_EQ(w->pool().waiting(*t), 1u);

        SceneObject& again = pooled(*w, t, {4, 1, 4}, Quat::euler(0, 90, 0));
        EXPECT_EQ(&again, &first);
        EXPECT_EQ(again.position(), (Vec3{4, 1, 4}));
        EXPECT_TRUE(again.get_component<ParticleEmitter>()->take_burst()) << "the sparks fly again";
        EXPECT_NEAR(frames_until_gone(*w, again), life, 1) << "a stale count-down would end it at once";
        EXPECT_EQ(w->pool().waiting(*t), 1u);
    }
}

TEST(EffectPool, AReusedBloodDecalIsWholeAndFadesItsFullTime)
{
    auto w = test::make_room_world();
    TemplateRef t = template_of(*w, "blood");
    SceneObject& first = pooled(*w, t, {1, 0, 1});
    const int life = frames_until_gone(*w, first);
    ASSERT_GT(life, 200);

    SceneObject& again = pooled(*w, t, {3, 0, 3});
    ASSERT_EQ(&again, &first);
    auto* b = again.get_component<game::blood>();
    EXPECT_EQ(b->steps, 25);
    EXPECT_EQ(again.get_component<DecalComponent>()->color.a, 1) << "opaque again, not faded";
    EXPECT_NEAR(again.position().y, 0.01f, 1e-5) << "lifted once off the floor";
    EXPECT_NEAR(frames_until_gone(*w, again), life, 1);
}

TEST(EffectPool, AReusedRocketArmsAfterItsDelayAndExplodesAgain)
{
    auto w = test::make_room_world();
    TemplateRef rocket_t = template_of(*w, "rocket");
    TemplateRef blast_t = template_of(*w, "explosion");
    test::add_block(*w, {0, 1, 4}, {3, 3, 0.5f}, "wall_ahead");
    test::add_block(*w, {4, 1, 0}, {0.5f, 3, 3}, "wall_aside");

    SceneObject& first = pooled(*w, rocket_t, {0, 1, 0});
    w->send_message(first, "Init", record(5, 1));
    ASSERT_GT(frames_until_gone(*w, first, 100), 0);
    EXPECT_EQ(w->pool().waiting(*rocket_t), 1u);

    // The second flight goes along +x: a stale one would be armed at once, or never explode again.
    SceneObject& again = pooled(*w, rocket_t, {0, 1, 0}, Quat::look_rotation({1, 0, 0}));
    ASSERT_EQ(&again, &first);
    auto* r = again.get_component<game::rocket>();
    EXPECT_FALSE(r->armed());
    w->send_message(again, "Init", record(5, 1));
    pump(*w, 1);
    EXPECT_FALSE(r->armed()) << "it waits out its delay again";
    ASSERT_GT(frames_until_gone(*w, again, 100), 0) << "it explodes at the second wall";
    SceneObject* blast = nullptr;
    for (const auto& o : w->roots())
        if (o->name() == "explosion")
            blast = o.get();
    ASSERT_NE(blast, nullptr);
    EXPECT_NEAR(blast->position().x, 4, 0.25f + 0.15f + 0.05f);
    EXPECT_NEAR(blast->position().z, 0, 0.05f);
    (void)blast_t;
}

TEST(EffectPool, AReusedExplosionHitsWhatItSeesAgain)
{
    auto w = test::make_room_world();
    TemplateRef t = template_of(*w, "explosion");
    auto bot = test::spawn_bot(*w, {2, 0.1f, 0}, 101);
    pump(*w, 2);
    auto& events = test::record_events(*w);
    SceneObject& first = pooled(*w, t, {0, 1, 0});
    w->send_message(first, "Init", record(2, 1));
    pump(*w, 1);
    ASSERT_EQ(events.of(10).size(), 1u);
    ASSERT_GT(frames_until_gone(*w, first), 0);

    SceneObject& again = pooled(*w, t, {0, 1, 0});
    ASSERT_EQ(&again, &first);
    w->send_message(again, "Init", record(2, 1));
    pump(*w, 1);
    EXPECT_EQ(events.of(10).size(), 2u) << "one more report";
    EXPECT_EQ(bot.controller().health, 10 - 4);
}

TEST(EffectPool, AReusedMoneyDropIsTakenAgain)
{
    auto w = test::make_room_world();
    TemplateRef t = template_of(*w, "money");
    auto me = test::spawn_local(*w, {0, 0.1f, 0});
    pump(*w, 2);
    SceneObject& first = pooled(*w, t, me.body().position() + Vec3{0, 0.3f, 0});
    ASSERT_GT(frames_until_gone(*w, first, 10), 0) << "taken at once";
    ASSERT_EQ(w->pool().waiting(*t), 1u);

    // Far away it waits; walked into, it goes as a fresh drop does (a stale one would already count as taken).
    SceneObject& again = pooled(*w, t, {10, 0.3f, 10});
    ASSERT_EQ(&again, &first);
    pump(*w, 5);
    std::vector<game::money_object*> drops;
    w->find_components(drops, true);
    EXPECT_EQ(drops.size(), 1u);
    again.set_position(me.body().position() + Vec3{0, 0.3f, 0});
    EXPECT_GT(frames_until_gone(*w, again, 10), 0);
}

TEST(EffectPoolAllocations, OnceWarmImpactsAndDecalsComeAndGoWithoutAllocating)
{
    // What nearly every hit makes. A rocket, a blast and a money drop are pooled the same way, but switching a
    // collider back on re-creates its broadphase entry in Bullet, and a blast's sound takes a new voice.
    auto w = test::make_room_world();
    TemplateRef sparks = template_of(*w, "bullet_impact");
    TemplateRef splash = template_of(*w, "blood_impact");
    TemplateRef decal = template_of(*w, "blood");
    auto round = [&] {
        for (int i = 0; i < 3; ++i)
        {
            pooled(*w, sparks, {float(i), 1, 1});
            pooled(*w, splash, {1, 1, float(i)});
            pooled(*w, decal, {-1, 0, -float(i)});
            pump(*w, 10);
        }
        pump(*w, 300);
    };
    round();
    ASSERT_EQ(w->pool().waiting(*sparks), 3u);
    ASSERT_EQ(w->pool().waiting(*decal), 3u);
    long before = test::allocation_count();
    round();
    EXPECT_EQ(test::allocation_count() - before, 0) << "allocations in a round of reused effects";
    EXPECT_EQ(w->pool().waiting(*splash), 3u);
}
