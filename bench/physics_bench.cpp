// Physics costs: a shotgun shot through our layer beside the same queries on bare Bullet, 32 moving characters, and
// dead bodies from their death to their removal.
#include "base/log.h"
#include "platform/physics.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using platform::LayerMask;
using platform::PhysicsWorld;
using platform::Quat;
using platform::Shape;
using platform::Vec3;

constexpr int character_count = 32;
constexpr int ray_count = 6;
constexpr float shot_range = 30.0f;
constexpr float muzzle_probe = 0.02f;
constexpr int trigger_bit = 1 << platform::max_layers;

/// A small fixed random source, so both worlds and every run get the same level.
struct Lcg
{
    std::uint32_t state = 12345;
    float next(float lo, float hi)
    {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
    }
};

/// What a level is made of, handed to whichever world builds it.
struct LevelSink
{
    std::function<void(Vec3 center, Vec3 half, platform::Layer layer, bool trigger)> box;
    std::function<void(Vec3 feet)> character;
};

/// A 60 x 60 arena: floor, four walls, 55 crates and pillars, 8 pickups and 32 characters on "players".
void build_level(const LevelSink& sink)
{
    Lcg rng;
    sink.box({0, -0.5f, 0}, {30, 0.5f, 30}, 0, false);
    sink.box({0, 2, 30.5f}, {31, 2, 0.5f}, 0, false);
    sink.box({0, 2, -30.5f}, {31, 2, 0.5f}, 0, false);
    sink.box({30.5f, 2, 0}, {0.5f, 2, 30}, 0, false);
    sink.box({-30.5f, 2, 0}, {0.5f, 2, 30}, 0, false);
    for (int i = 0; i < 55; ++i)
    {
        Vec3 half{rng.next(0.4f, 2.0f), rng.next(0.3f, 2.5f), rng.next(0.4f, 2.0f)};
        sink.box({rng.next(-27, 27), half.y, rng.next(-27, 27)}, half, 0, false);
    }
    for (int i = 0; i < 8; ++i)
        sink.box({rng.next(-25, 25), 0.5f, rng.next(-25, 25)}, {0.4f, 0.4f, 0.4f}, 2, true);
    for (int i = 0; i < character_count; ++i)
    {
        float angle = float(i) * 6.2831853f / float(character_count);
        float ring = 6.0f + float(i % 4) * 4.5f;
        sink.character({std::cos(angle) * ring, 0.0f, std::sin(angle) * ring});
    }
}

/// The spread of one shot: six directions within a few degrees of +x, fixed for the run.
std::vector<Vec3> shot_directions()
{
    Lcg rng{777};
    std::vector<Vec3> dirs;
    for (int i = 0; i < ray_count; ++i)
    {
        Quat spread = Quat::euler(rng.next(-4, 4), 0, rng.next(-4, 4));
        dirs.push_back(platform::rotate(spread, Vec3{1, 0, 0}));
    }
    return dirs;
}

// The shooter stands at the centre, muzzle at chest height, firing across the ring of characters.
const Vec3 muzzle{0.6f, 1.3f, 0.2f};

struct OurLevel
{
    OurLevel()
    {
        log.set_level(platform::LogLevel::error);
        build_level({[&](Vec3 c, Vec3 h, platform::Layer layer, bool trigger) {
                         world.create_collider({.shape = Shape::box(h), .position = c, .layer = layer,
                                                .trigger = trigger});
                     },
                     [&](Vec3 feet) {
                         movers.push_back(world.create_mover({.position = feet,
                                                              .center = {0, 0.9f, 0},
                                                              .radius = 0.4f,
                                                              .height = 1.8f,
                                                              .layer = 1}));
                     }});
        // Let everyone settle onto the floor.
        for (int i = 0; i < 10; ++i)
        {
            for (platform::MoverId m : movers)
                world.simple_move(m, {}, 0.02f);
            world.step(0.02f);
        }
    }

    platform::Log log;
    PhysicsWorld world{log};
    std::vector<platform::MoverId> movers;
};

/// The same level on Bullet alone: the same shapes, in the same order, with the same filter bits, and the
/// characters' capsules where our settled level has them.
struct RawLevel
{
    explicit RawLevel(const OurLevel& ours)
    {
        capsule = std::make_unique<btCapsuleShape>(0.4f, 1.0f);
        std::size_t next = 0;
        build_level({[&](Vec3 c, Vec3 h, platform::Layer layer, bool trigger) {
                         shapes.push_back(std::make_unique<btBoxShape>(btVector3(h.x, h.y, h.z)));
                         add(shapes.back().get(), btVector3(c.x, c.y, c.z), (1 << layer) | (trigger ? trigger_bit : 0),
                             trigger);
                     },
                     [&](Vec3) {
                         Vec3 at = ours.world.mover_position(ours.movers[next++]) + Vec3{0, 0.9f, 0};
                         add(capsule.get(), btVector3(at.x, at.y, at.z), 1 << 1, false);
                     }});
    }

    ~RawLevel()
    {
        for (auto& o : objects)
            world.removeCollisionObject(o.get());
    }

    void add(btCollisionShape* shape, const btVector3& at, int group, bool trigger)
    {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shape);
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        if (trigger)
            o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        world.addCollisionObject(o.get(), group, -1);
        objects.push_back(std::move(o));
    }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::unique_ptr<btCapsuleShape> capsule;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
};

/// Whatever a sphere touches, as a plain contact query.
struct RawOverlap : btCollisionWorld::ContactResultCallback
{
    btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override
    {
        if (p.getDistance() <= 0)
        {
            const btCollisionObject* other = a->getCollisionObject() == probe ? b->getCollisionObject()
                                                                             : a->getCollisionObject();
            if (found.empty() || found.back() != other)
                found.push_back(other);
        }
        return 0;
    }

    const btCollisionObject* probe = nullptr;
    std::vector<const btCollisionObject*> found;
};

/// The queries a shotgun shot makes, through our layer: the muzzle check, then all six rays (the game stops at the
/// first character hit; here every ray is cast so both sides do the same work). Returns the summed hit distances.
float our_shot(PhysicsWorld& world, const std::vector<Vec3>& dirs, LayerMask mask)
{
    float hits = 0;
    auto near = world.overlap_sphere(muzzle, muzzle_probe, LayerMask::all(), false);
    benchmark::DoNotOptimize(near.data());
    for (const Vec3& d : dirs)
    {
        auto hit = world.raycast(muzzle, d, shot_range, mask);
        benchmark::DoNotOptimize(hit);
        hits += hit ? hit->distance : 0;
    }
    return hits;
}

float raw_shot(RawLevel& level, btCollisionObject& probe, const std::vector<btVector3>& ends, int mask)
{
    float hits = 0;
    RawOverlap near;
    near.probe = &probe;
    near.m_collisionFilterMask = -1 & ~trigger_bit;
    level.world.contactTest(&probe, near);
    benchmark::DoNotOptimize(near.found.data());
    btVector3 from(muzzle.x, muzzle.y, muzzle.z);
    for (const btVector3& to : ends)
    {
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        cb.m_collisionFilterGroup = -1;
        cb.m_collisionFilterMask = mask;
        level.world.rayTest(from, to, cb);
        benchmark::DoNotOptimize(cb.m_hitPointWorld);
        hits += cb.hasHit() ? cb.m_closestHitFraction * shot_range : 0;
    }
    return hits;
}

std::vector<btVector3> ray_ends(const std::vector<Vec3>& dirs)
{
    std::vector<btVector3> ends;
    for (const Vec3& d : dirs)
    {
        Vec3 e = muzzle + platform::normalized(d) * shot_range;
        ends.emplace_back(e.x, e.y, e.z);
    }
    return ends;
}

void BM_ShotgunShot_OurLayer(benchmark::State& state)
{
    OurLevel level;
    std::vector<Vec3> dirs = shot_directions();
    LayerMask mask = LayerMask::all();
    float hits = 0;
    for (auto _ : state)
        hits = our_shot(level.world, dirs, mask);
    state.counters["hit_metres"] = hits;
}
BENCHMARK(BM_ShotgunShot_OurLayer);

void BM_ShotgunShot_RawBullet(benchmark::State& state)
{
    RawLevel level{OurLevel{}};
    std::vector<btVector3> ends = ray_ends(shot_directions());
    btSphereShape probe_shape(muzzle_probe);
    btCollisionObject probe;
    probe.setCollisionShape(&probe_shape);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(muzzle.x, muzzle.y, muzzle.z)));
    int mask = int(LayerMask::all().bits);
    float hits = 0;
    for (auto _ : state)
        hits = raw_shot(level, probe, ends, mask);
    state.counters["hit_metres"] = hits;
}
BENCHMARK(BM_ShotgunShot_RawBullet);

void BM_Raycast_OurLayer(benchmark::State& state)
{
    OurLevel level;
    std::vector<Vec3> dirs = shot_directions();
    for (auto _ : state)
        benchmark::DoNotOptimize(level.world.raycast(muzzle, dirs[0], shot_range));
}
BENCHMARK(BM_Raycast_OurLayer);

void BM_Raycast_RawBullet(benchmark::State& state)
{
    RawLevel level{OurLevel{}};
    btVector3 from(muzzle.x, muzzle.y, muzzle.z);
    btVector3 to = ray_ends(shot_directions())[0];
    for (auto _ : state)
    {
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        cb.m_collisionFilterGroup = -1;
        cb.m_collisionFilterMask = int(LayerMask::all().bits);
        level.world.rayTest(from, to, cb);
        benchmark::DoNotOptimize(cb.m_hitPointWorld);
    }
}
BENCHMARK(BM_Raycast_RawBullet);

/// An explosion-sized query among the characters: exact shapes, triggers included, in creation order.
void BM_OverlapSphere5m_OurLayer(benchmark::State& state)
{
    OurLevel level;
    std::size_t found = 0;
    for (auto _ : state)
        found = level.world.overlap_sphere({6, 1, 0}, 5, LayerMask::all(), true).size();
    state.counters["found"] = double(found);
}
BENCHMARK(BM_OverlapSphere5m_OurLayer);

void BM_OverlapSphere5m_RawBullet(benchmark::State& state)
{
    RawLevel level{OurLevel{}};
    btSphereShape shape(5);
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(6, 1, 0)));
    std::size_t found = 0;
    for (auto _ : state)
    {
        RawOverlap cb;
        cb.probe = &probe;
        level.world.contactTest(&probe, cb);
        found = cb.found.size();
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_OverlapSphere5m_RawBullet);

/// Every character walks a circle of its own for one fixed step.
void move_all(OurLevel& level, int tick)
{
    float t = float(tick) * 0.02f;
    for (std::size_t i = 0; i < level.movers.size(); ++i)
    {
        float a = t * 2.0f + float(i);
        level.world.simple_move(level.movers[i], {4 * std::cos(a), 0, 4 * std::sin(a)}, 0.02f);
    }
}

/// One iteration is one fixed step of all 32 moves.
void BM_SimpleMove32Characters(benchmark::State& state)
{
    OurLevel level;
    int tick = 0;
    for (auto _ : state)
    {
        move_all(level, tick++);
    }
    state.counters["grounded"] = double(std::count_if(level.movers.begin(), level.movers.end(), [&](auto m) {
        return level.world.is_grounded(m);
    }));
}
BENCHMARK(BM_SimpleMove32Characters);

/// The same moves followed by the world's step (bodies and the trigger pass), as a frame's physics step runs.
void BM_PhysicsStepWith32Characters(benchmark::State& state)
{
    OurLevel level;
    int tick = 0;
    for (auto _ : state)
    {
        move_all(level, tick++);
        level.world.step(0.02f);
    }
}
BENCHMARK(BM_PhysicsStepWith32Characters);

/// One bone of the character template's ragdoll: where it is from the feet, its shape's centre from there, its
/// mass, and the bone it hangs from (-1 for the hips).
struct Bone
{
    Vec3 at;
    Shape shape;
    Vec3 center;
    float mass;
    int parent;
};

const Bone bones[] = {
    {{0, 0.9f, 0}, Shape::box({0.17f, 0.1f, 0.1f}), {}, 10, -1},
    {{0, 1.0f, 0}, Shape::box({0.2f, 0.25f, 0.12f}), {0, 0.25f, 0}, 10, 0},
    {{0, 1.48f, 0}, Shape::sphere(0.13f), {0, 0.12f, 0}, 3, 1},
    {{-0.26f, 1.45f, 0}, Shape::capsule(0.06f, 0.3f), {0, -0.12f, 0}, 3, 1},
    {{0.26f, 1.45f, 0}, Shape::capsule(0.06f, 0.3f), {0, -0.12f, 0}, 3, 1},
    {{-0.1f, 0.85f, 0}, Shape::capsule(0.08f, 0.7f), {0, -0.35f, 0}, 6, 0},
    {{0.1f, 0.85f, 0}, Shape::capsule(0.08f, 0.7f), {0, -0.35f, 0}, 6, 0},
};

/// Eight characters die at once among the crates, each pushed by its killing hit, and lie for the three seconds
/// before they are taken away; one iteration is those 150 steps. Arg 1 gives the bones the character template's
/// damping and sleeping, arg 0 a body's defaults. `asleep` is the share of bone-steps spent asleep.
void BM_DeadBodies(benchmark::State& state)
{
    const bool template_settings = state.range(0) != 0;
    OurLevel level;
    platform::Layer ragdoll = *level.world.add_layer("ragdoll");
    Lcg rng{4242};
    double asleep = 0, total = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<platform::BodyId> made;
        for (int c = 0; c < 8; ++c)
        {
            Vec3 feet{rng.next(-20, 20), 0, rng.next(-20, 20)};
            std::vector<platform::BodyId> own;
            for (const Bone& b : bones)
            {
                platform::BodyDef def{.position = feet + b.at, .mass = b.mass};
                if (template_settings)
                {
                    def.linear_damping = 0.05f;
                    def.angular_damping = 0.85f;
                    def.sleep_linear_speed = 0.5f;
                    def.sleep_angular_speed = 2.0f;
                    def.sleep_time = 0.5f;
                }
                platform::BodyId id = level.world.create_body(def);
                level.world.create_collider(
                    {.shape = b.shape, .offset = b.center, .body = id, .layer = ragdoll, .group = 100u + unsigned(c)});
                if (b.parent >= 0)
                    level.world.create_joint({.a = own[std::size_t(b.parent)], .b = id, .anchor = feet + b.at,
                                              .swing_limit = 0.8f, .twist_limit = 0.4f});
                own.push_back(id);
            }
            level.world.apply_impulse(own[std::size_t(c) % own.size()],
                                      {rng.next(-80, 80), rng.next(0, 30), rng.next(-80, 80)});
            made.insert(made.end(), own.begin(), own.end());
        }
        state.ResumeTiming();
        for (int step = 0; step < 150; ++step)
        {
            level.world.step(0.02f);
            // A few nanoseconds beside the step: counted inside the timing rather than paused around.
            for (platform::BodyId b : made)
                asleep += level.world.is_sleeping(b) ? 1 : 0;
            total += double(made.size());
        }
        state.PauseTiming();
        for (platform::BodyId b : made)
            level.world.remove_body(b);
        state.ResumeTiming();
    }
    state.counters["asleep"] = asleep / std::max(total, 1.0);
}
BENCHMARK(BM_DeadBodies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
