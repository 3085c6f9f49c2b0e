// The exact box casts against Bullet's iterative ones, over tables of random casts, and their edge cases.
#include "box_casts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace platform::physics
{
namespace
{

/// Bullet's ray and sweep tests are iterative; they land within this of the exact answer, metres.
constexpr btScalar bullet_tolerance = 0.01f;

struct Box
{
    btBoxShape shape;
    btCollisionObject object;

    Box(const btVector3& half, const btTransform& at) : shape(half)
    {
        object.setCollisionShape(&shape);
        object.setWorldTransform(at);
    }
};

struct BulletRay : btCollisionWorld::ClosestRayResultCallback
{
    BulletRay(const Box& box, const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to)
    {
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                        btTransform(btQuaternion::getIdentity(), to),
                                        const_cast<btCollisionObject*>(&box.object), box.object.getCollisionShape(),
                                        box.object.getWorldTransform(), *this);
    }
};

/// Whether `p` (in the box's frame) lies inside the box of half extents `half` grown by `grow` (shrunk if negative).
bool inside(const btVector3& p, const btVector3& half, btScalar grow)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i]) > half[i] + grow)
            return false;
    return true;
}

/// How far `p` (in the box's frame, on its surface) is from the nearest edge of the box.
btScalar from_edge(const btVector3& p, const btVector3& half)
{
    btScalar gaps[3];
    for (int i = 0; i < 3; ++i)
        gaps[i] = half[i] - std::abs(p[i]);
    // On a face one gap is zero; the nearest edge is the smaller of the other two.
    std::sort(gaps, gaps + 3);
    return gaps[1];
}

TEST(BoxCasts, RaysAgreeWithBulletOverARandomTable)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<btScalar> unit(-1, 1);
    std::uniform_real_distribution<btScalar> size(0.05f, 3);
    int hits = 0;
    int compared = 0;
    int bullet_wrong = 0;
    btScalar largest_along = 0;
    btScalar largest_across = 0;
    for (int i = 0; i < 20000; ++i)
    {
        btVector3 half(size(random), size(random), size(random));
        btTransform at = btTransform::getIdentity();
        at.setOrigin(btVector3(unit(random), unit(random), unit(random)) * 5);
        // Half the boxes are turned, as a few of the levels' are; the rest stand square to the world.
        if (i % 2 == 1)
            at.setRotation(btQuaternion(btVector3(unit(random), unit(random), unit(random)).normalized(),
                                        unit(random) * SIMD_PI));
        Box box(half, at);
        // Rays from a few metres to a few hundred, aimed near the box so that most of them hit.
        btScalar length = i % 10 == 0 ? 200 : 10;
        btVector3 target = at.getOrigin() + btVector3(unit(random), unit(random), unit(random)) * 3;
        btVector3 from = target + btVector3(unit(random), unit(random), unit(random)).normalized() * length * 0.5f;
        btVector3 to = from + (target - from) * (1 + unit(random) * 0.5f) * 1.2f;
        btScalar ray_length = (to - from).length();

        std::optional<BoxHit> exact = ray_box(at, half, from, to);
        BulletRay bullet(box, from, to);
        btVector3 local_from = at.invXform(from);
        // Where Bullet's tolerance decides, at a start within it of the surface or a ray passing within it of
        // an edge, either answer is right.
        bool sure_inside = inside(local_from, half, -bullet_tolerance);
        bool sure_outside = !inside(local_from, half, bullet_tolerance);
        if (!sure_inside && !sure_outside)
            continue;
        // Bullet's ray also catches a box's edges and corners up to its collision margin outside them.
        // Its error grows with the ray's length.
        btScalar edge_band = 2 * box.shape.getMargin() + bullet_tolerance * (1 + ray_length / 20);
        std::optional<BoxHit> shrunk = ray_box(at, half - btVector3(1, 1, 1) * edge_band, from, to);
        std::optional<BoxHit> grown = ray_box(at, half + btVector3(1, 1, 1) * edge_band, from, to);
        if (sure_inside)
        {
            EXPECT_FALSE(exact) << i;
            EXPECT_FALSE(bullet.hasHit()) << i;
            continue;
        }
        if (shrunk.has_value() != grown.has_value())
            continue;
        ++compared;
        // The exact answer is checked on its own: no point of the segment before it is inside the box.
        btScalar before = exact ? exact->fraction : 1;
        for (int k = 0; k < 200; ++k)
            ASSERT_FALSE(inside(at.invXform(from.lerp(to, before * btScalar(k) / 200)), half, -1e-4f)) << i;
        // Bullet's cast now and then reports a hit on a ray that passes well clear of the box.
        if (exact.has_value() != bullet.hasHit())
        {
            ++bullet_wrong;
            continue;
        }
        if (!exact)
            continue;
        ++hits;
        // The exact answer lies on the face it names, within the face, with the segment outside before it.
        btVector3 local = at.invXform(exact->point);
        btVector3 local_normal = at.getBasis().transpose() * exact->normal;
        EXPECT_NEAR(local.dot(local_normal), half.dot(local_normal.absolute()), 1e-4f) << i;
        EXPECT_TRUE(inside(local, half, 1e-4f)) << i;
        EXPECT_LT((exact->point - from.lerp(to, exact->fraction)).length(), 1e-4f) << i;
        // Bullet stops within its tolerance of the surface, which along a grazing ray is further.
        btScalar along = std::abs(exact->fraction - bullet.m_closestHitFraction) * ray_length;
        btScalar across = along * std::abs(exact->normal.dot((to - from).normalized()));
        largest_along = std::max(largest_along, along);
        largest_across = std::max(largest_across, across);
        EXPECT_LE(across, bullet_tolerance * (1 + ray_length / 20)) << i;
        // Near an edge Bullet's normal leans towards the other face; on the face it is the face's, within a
        // few degrees.
        if (from_edge(local, half) > 10 * bullet_tolerance)
        {
            EXPECT_GT(exact->normal.dot(bullet.m_hitNormalWorld), 0.99f) << i;
        }
    }
    std::printf("rays compared %d, hits %d, Bullet's answer wrong %d, largest gap to Bullet %.4f m along the ray, %.4f m from the surface\n",
                compared, hits, bullet_wrong, double(largest_along), double(largest_across));
    EXPECT_GT(hits, 4000);
    EXPECT_GT(compared, 15000);
    EXPECT_LT(bullet_wrong, compared / 200);
}

TEST(BoxCasts, RayEdgeCases)
{
    const btVector3 half(1, 2, 3);
    btTransform at = btTransform::getIdentity();
    at.setOrigin({10, 0, 0});
    struct Case
    {
        const char* what;
        btVector3 from;
        btVector3 to;
        bool hits;
        btScalar fraction;
        btVector3 normal;
    };
    const Case cases[] = {
        {"head on", {0, 0, 0}, {20, 0, 0}, true, 0.45f, {-1, 0, 0}},
        {"from above", {10, 5, 1}, {10, -5, 1}, true, 0.3f, {0, 1, 0}},
        {"from behind", {10, 0, 10}, {10, 0, 0}, true, 0.7f, {0, 0, 1}},
        {"stops short", {0, 0, 0}, {8.5f, 0, 0}, false, 1, {}},
        {"ends on the face", {0, 0, 0}, {9, 0, 0}, false, 1, {}},
        {"starts inside", {10, 0, 0}, {20, 0, 0}, false, 1, {}},
        {"starts on the face going in", {9, 0, 0}, {20, 0, 0}, false, 1, {}},
        {"starts on the face going out", {9, 0, 0}, {0, 0, 0}, false, 1, {}},
        {"passes beside", {0, 2.5f, 0}, {20, 2.5f, 0}, false, 1, {}},
        {"parallel beside a face", {8.99f, 5, 0}, {8.99f, -5, 0}, false, 1, {}},
        {"along a face", {9, 5, 0}, {9, -5, 0}, true, 0.3f, {0, 1, 0}},
        {"grazes the top face", {0, 2, 0}, {20, 2, 0}, true, 0.45f, {-1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        std::optional<BoxHit> hit = ray_box(at, half, c.from, c.to);
        ASSERT_EQ(hit.has_value(), c.hits) << c.what;
        if (!hit)
            continue;
        EXPECT_NEAR(hit->fraction, c.fraction, 1e-6) << c.what;
        EXPECT_LT((hit->normal - c.normal).length(), 1e-6f) << c.what;
    }
}

TEST(BoxCasts, ATurnedBoxGivesItsFaceNormalInTheWorld)
{
    // A box turned a quarter about Y: its local +X face looks down world -Z.
    btTransform at(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(0, 0, 0));
    std::optional<BoxHit> hit = ray_box(at, {2, 1, 0.5f}, {0, 0, -10}, {0, 0, 10});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->fraction, 0.4f, 1e-5);
    EXPECT_LT((hit->normal - btVector3(0, 0, -1)).length(), 1e-5f);
}

TEST(BoxCasts, RaySingleKeepsTheNearestHitAndLeavesOtherShapesToBullet)
{
    Box near({1, 1, 1}, btTransform(btQuaternion::getIdentity(), {5, 0, 0}));
    Box far({1, 1, 1}, btTransform(btQuaternion::getIdentity(), {10, 0, 0}));
    btSphereShape ball(1);
    btCollisionObject sphere;
    sphere.setCollisionShape(&ball);
    sphere.setWorldTransform(btTransform(btQuaternion::getIdentity(), {2, 0, 0}));
    btVector3 from(0, 0, 0);
    btVector3 to(20, 0, 0);
    btTransform a(btQuaternion::getIdentity(), from);
    btTransform b(btQuaternion::getIdentity(), to);

    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    ray_single(a, b, far.object, cb);
    ray_single(a, b, near.object, cb);
    ray_single(a, b, far.object, cb);
    EXPECT_EQ(cb.m_collisionObject, &near.object);
    EXPECT_NEAR(cb.m_closestHitFraction, 0.2f, 1e-6);
    EXPECT_LT((cb.m_hitPointWorld - btVector3(4, 0, 0)).length(), 1e-5f);
    EXPECT_LT((cb.m_hitNormalWorld - btVector3(-1, 0, 0)).length(), 1e-6f);

    ray_single(a, b, sphere, cb);
    EXPECT_EQ(cb.m_collisionObject, &sphere);
    EXPECT_NEAR(cb.m_closestHitFraction, 0.05f, 1e-3);
}

/// The character's capsule: radius 0.4, 1.8 tall.
constexpr btScalar capsule_radius = 0.4f;
constexpr btScalar capsule_half_segment = 0.5f;

struct BulletSweep : btCollisionWorld::ClosestConvexResultCallback
{
    BulletSweep(const btConvexShape& shape, const Box& box, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to)
    {
        btCollisionWorld::objectQuerySingle(&shape, btTransform(btQuaternion::getIdentity(), from),
                                            btTransform(btQuaternion::getIdentity(), to),
                                            const_cast<btCollisionObject*>(&box.object),
                                            box.object.getCollisionShape(), box.object.getWorldTransform(), *this, 0);
    }
};

/// How far the capsule whose centre is at `centre` (box frame) is from the box, found by walking its segment
/// in fine steps: a check of the closed form that shares nothing with it.
btScalar capsule_gap(const btVector3& centre, const btVector3& half)
{
    btScalar nearest = BT_LARGE_FLOAT;
    for (int k = 0; k <= 100; ++k)
    {
        btVector3 p = centre + btVector3(0, capsule_half_segment * (btScalar(k) / 50 - 1), 0);
        btVector3 out(std::max(std::abs(p.x()) - half.x(), btScalar(0)), std::max(std::abs(p.y()) - half.y(), btScalar(0)),
                      std::max(std::abs(p.z()) - half.z(), btScalar(0)));
        nearest = std::min(nearest, out.length());
    }
    return nearest - capsule_radius;
}

TEST(BoxCasts, CapsuleSweepsAgreeWithBulletOverARandomTable)
{
    btCapsuleShape capsule(capsule_radius, 2 * capsule_half_segment);
    std::mt19937 random(11);
    std::uniform_real_distribution<btScalar> unit(-1, 1);
    std::uniform_real_distribution<btScalar> size(0.05f, 3);
    int hits = 0;
    int compared = 0;
    int bullet_wrong = 0;
    btScalar largest_along = 0;
    btScalar largest_across = 0;
    for (int i = 0; i < 6000; ++i)
    {
        btVector3 half(size(random), size(random), size(random));
        // Upright boxes: square to the world, or turned about the vertical (upside down for some).
        btTransform at(btQuaternion(btVector3(0, 1, 0), i % 3 == 0 ? 0 : unit(random) * SIMD_PI),
                       btVector3(unit(random), unit(random), unit(random)) * 3);
        if (i % 5 == 4)
            at.setBasis(at.getBasis() * btMatrix3x3(btQuaternion(btVector3(1, 0, 0), SIMD_PI)));
        Box box(half, at);
        // Moves of a frame or two and sweeps of a few metres, aimed near the box.
        btScalar length = i % 4 == 0 ? 0.3f : 6;
        btVector3 target = at.getOrigin() + btVector3(unit(random) * half.x(), unit(random) * (half.y() + 1),
                                                      unit(random) * half.z()) * 1.3f;
        btVector3 from = target + btVector3(unit(random), unit(random), unit(random)).normalized() *
                                      (half.length() + capsule_radius + capsule_half_segment) * (1 + unit(random) * 0.3f);
        btVector3 to = from + (target - from).normalized() * length;
        btVector3 local_from = at.invXform(from);
        btScalar start_gap = capsule_gap(local_from, half);
        // Starts in contact are the table of cases below.
        if (start_gap < 0.02f)
            continue;

        std::optional<BoxHit> exact =
            capsule_box(at, half, capsule_half_segment, capsule_radius, from, to);
        BulletSweep bullet(capsule, box, from, to);
        btScalar before = exact ? exact->fraction : 1;
        for (int k = 0; k < 20; ++k)
            ASSERT_GT(capsule_gap(at.invXform(from.lerp(to, before * btScalar(k) / 20)), half), -1e-4f) << i;
        if (exact)
        {
            btVector3 centre = at.invXform(from.lerp(to, exact->fraction));
            EXPECT_NEAR(capsule_gap(centre, half), 0, 2e-4f) << i;
            // The point is on the box's surface, and the normal points from it towards the capsule.
            btVector3 local_point = at.invXform(exact->point);
            EXPECT_TRUE(inside(local_point, half, 1e-4f)) << i;
            EXPECT_FALSE(inside(local_point, half, -1e-4f)) << i;
            EXPECT_NEAR(exact->normal.length(), 1, 1e-5) << i;
        }
        // Bullet stops a little short, so near an edge it may touch or not.
        btScalar band = 0.02f;
        std::optional<BoxHit> thin = capsule_box(at, half, capsule_half_segment, capsule_radius - band, from, to);
        std::optional<BoxHit> thick = capsule_box(at, half, capsule_half_segment, capsule_radius + band, from, to);
        if (thin.has_value() != thick.has_value())
            continue;
        ++compared;
        if (exact.has_value() != bullet.hasHit())
        {
            ++bullet_wrong;
            continue;
        }
        if (!exact)
            continue;
        ++hits;
        btScalar along = std::abs(exact->fraction - bullet.m_closestHitFraction) * length;
        btScalar across = along * std::abs(exact->normal.dot((to - from).normalized()));
        largest_along = std::max(largest_along, along);
        largest_across = std::max(largest_across, across);
        // Round an edge Bullet's sweep strays furthest: up to 3 cm.
        EXPECT_LE(across, 4 * bullet_tolerance) << i;
        EXPECT_GT(exact->normal.dot(bullet.m_hitNormalWorld), 0.95f) << i;
        EXPECT_LT((exact->point - bullet.m_hitPointWorld).length(), 0.05f + capsule_half_segment) << i;
    }
    std::printf("sweeps compared %d, hits %d, Bullet's answer wrong %d, largest gap to Bullet %.4f m along the "
                "sweep, %.4f m from the surface\n",
                compared, hits, bullet_wrong, double(largest_along), double(largest_across));
    EXPECT_GT(hits, 1000);
    EXPECT_LT(bullet_wrong, compared / 200);
}

TEST(BoxCasts, ACapsuleStartingInContactStopsOnlyGoingIn)
{
    // A box of half extents 1 at the origin; the capsule reaches 1.4 from its centre sideways and 1.9 up.
    const btVector3 half(1, 1, 1);
    const btTransform at = btTransform::getIdentity();
    struct Case
    {
        const char* what;
        btVector3 from;
        btVector3 to;
        bool hits;
        btScalar fraction;
        btVector3 normal;
    };
    const Case cases[] = {
        {"touching, going in", {1.4f, 0, 0}, {-5, 0, 0}, true, 0, {1, 0, 0}},
        {"touching, going out", {1.4f, 0, 0}, {5, 0, 0}, false, 1, {}},
        {"touching, going along", {1.4f, 0, 0}, {1.4f, 0, 5}, false, 1, {}},
        {"5 mm in, going in", {1.395f, 0, 0}, {-5, 0, 0}, true, 0, {1, 0, 0}},
        {"5 mm in, going out", {1.395f, 0, 0}, {5, 0, 0}, false, 1, {}},
        {"5 mm in, going down along", {1.395f, 0, 0}, {1.395f, -5, 0}, false, 1, {}},
        {"standing 5 mm in, going down", {0, 1.895f, 0}, {0, -5, 0}, true, 0, {0, 1, 0}},
        {"standing 5 mm in, walking", {0, 1.895f, 0}, {0, 1.895f, -5}, false, 1, {}},
        {"centre inside the box", {0, 0, 0}, {5, 0, 0}, false, 1, {}},
        {"1 cm above, going down", {0, 1.91f, 0}, {0, 1.5f, 0}, true, 0.01f / 0.41f, {0, 1, 0}},
        {"head on", {5, 0, 0}, {-5, 0, 0}, true, 0.36f, {1, 0, 0}},
        {"onto the top", {0, 5, 0}, {0, -5, 0}, true, 0.31f, {0, 1, 0}},
        {"the lower cap over the top edge", {5, 1.8f, 0}, {-5, 1.8f, 0}, true, (5 - 1 - std::sqrt(0.07f)) / 10,
         {std::sqrt(0.07f) / 0.4f, 0.75f, 0}},
        {"the lower cap clears the top edge", {5, 2.2f, 0}, {-5, 2.2f, 0}, false, 1, {}},
        {"down past a corner", {1.2f, 5, 1.2f}, {1.2f, -5, 1.2f}, true,
         (5 - 1.5f - std::sqrt(0.16f - 0.08f)) / 10, {0.5f, std::sqrt(0.5f), 0.5f}},
        {"stops short", {5, 0, 0}, {1.5f, 0, 0}, false, 1, {}},
    };
    for (const Case& c : cases)
    {
        std::optional<BoxHit> hit = capsule_box(at, half, capsule_half_segment, capsule_radius, c.from, c.to);
        ASSERT_EQ(hit.has_value(), c.hits) << c.what;
        if (!hit)
            continue;
        EXPECT_NEAR(hit->fraction, c.fraction, 1e-5) << c.what;
        EXPECT_LT((hit->normal - c.normal).length(), 1e-4f) << c.what;
    }
}

TEST(BoxCasts, SweepSingleLeavesTiltedBoxesAndOtherShapesToBullet)
{
    btCapsuleShape capsule(capsule_radius, 2 * capsule_half_segment);
    btSphereShape ball(capsule_radius);
    Box tilted({1, 1, 1}, btTransform(btQuaternion(btVector3(0, 0, 1), 0.3f), {0, 0, 0}));
    Box square({1, 1, 1}, btTransform::getIdentity());
    btVector3 from(5, 0.3f, 0.2f);
    btVector3 to(-5, 0.3f, 0.2f);
    btTransform a(btQuaternion::getIdentity(), from);
    btTransform b(btQuaternion::getIdentity(), to);
    for (const Box* box : {&tilted, &square})
    {
        for (const btConvexShape* shape : {static_cast<const btConvexShape*>(&ball),
                                           static_cast<const btConvexShape*>(&capsule)})
        {
            btCollisionWorld::ClosestConvexResultCallback ours(from, to);
            sweep_single(*shape, a, b, box->object, ours);
            BulletSweep bullet(*shape, *box, from, to);
            ASSERT_TRUE(ours.hasHit());
            if (box == &square && shape == &capsule)
            {
                EXPECT_NEAR(ours.m_closestHitFraction, 0.36f, 1e-6);
                EXPECT_NEAR(bullet.m_closestHitFraction, 0.36f, 1e-3);
                continue;
            }
            EXPECT_EQ(ours.m_closestHitFraction, bullet.m_closestHitFraction);
            EXPECT_EQ(ours.m_hitNormalWorld, bullet.m_hitNormalWorld);
        }
    }
}

} // namespace
} // namespace platform::physics
