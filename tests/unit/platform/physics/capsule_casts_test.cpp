// The exact capsule casts against Bullet's iterative ones, over tables of random casts, and their edge cases.
#include "capsule_casts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace platform::physics
{
namespace
{

/// Bullet's ray and sweep tests are iterative; they land within this of the exact answer, metres.
constexpr btScalar bullet_tolerance = 0.01f;

/// The character's capsule: radius 0.4, 1.8 tall.
constexpr btScalar mover_radius = 0.4f;
// Half the distance between the cap centres, caps excluded: 0.5 + 0.4 gives a half height of 0.9,
// hence 1.8 tall. Bullet's constructors take the whole distance, so they are passed twice this.
constexpr btScalar mover_half_segment = 0.5f;

// A capsule as a Bullet collision object, lying along local X, Y or Z. The object keeps a plain
// pointer to the shape, so the two live together here, and the shape, declared first, is destroyed
// last.
struct Capsule
{
    // Held by base pointer because the three axes are three different Bullet types.
    std::unique_ptr<btCapsuleShape> shape;
    btCollisionObject object;

    Capsule(int axis, btScalar radius, btScalar half_segment, const btTransform& at)
    {
        // Bullet's height runs between the cap centres and leaves out the caps: a half segment of
        // 1 gives height 2 whatever the radius.
        btScalar height = 2 * half_segment;
        if (axis == 0)
            shape = std::make_unique<btCapsuleShapeX>(radius, height);
        else if (axis == 2)
            shape = std::make_unique<btCapsuleShapeZ>(radius, height);
        else
            shape = std::make_unique<btCapsuleShape>(radius, height);
        object.setCollisionShape(shape.get());
        object.setWorldTransform(at);
    }
};

/// How far `p` is from the segment of `half` either side of `centre` along the unit `axis`: the distance to the
/// segment's nearest point, which shares nothing with the casts' quadratics.
btScalar segment_gap(const btVector3& p, const btVector3& centre, const btVector3& axis, btScalar half)
{
    // Clamping gives the nearest point of the segment, ends included. With a half of 1, a point
    // 1.3 up the axis clamps to 1 and is 0.3 away. A half of 0 leaves the centre itself, which
    // makes the capsule a sphere.
    btScalar along = std::clamp((p - centre).dot(axis), -half, half);
    return (p - (centre + axis * along)).length();
}

// Each ray is judged twice: first against segment_gap, which knows nothing of Bullet, then against
// Bullet where its tolerance cannot decide the outcome. A failure prints the row `i`, and the
// fixed seed lets the same row be reached again.
TEST(CapsuleCasts, RaysAgreeWithBulletOverARandomTable)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<btScalar> unit(-1, 1);
    std::uniform_real_distribution<btScalar> size(0.05f, 1);
    int hits = 0;
    int compared = 0;
    int bullet_wrong = 0;
    btScalar largest_across = 0;
    btScalar largest_turn = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // Out of five rows, one lies along X, one along Z and three along Y, before the transform
        // turns them.
        int axis = i % 5 == 0 ? 0 : i % 5 == 1 ? 2 : 1;
        // The radius runs from 0.03 to 0.6, so the thin capsule below, 0.01 less, still has a
        // radius of at least 0.02.
        btScalar radius = size(random) * 0.6f;
        // Every seventh row has no segment, which is a sphere: the case where the cylinder part
        // vanishes and the caps must give the answer.
        btScalar half = i % 7 == 0 ? 0 : size(random);
        btTransform at(btQuaternion(btVector3(unit(random), unit(random), unit(random)).normalized(),
                                    unit(random) * SIMD_PI),
                       btVector3(unit(random), unit(random), unit(random)) * 5);
        // A third of them stand square, as the characters do.
        if (i % 3 == 0)
            at.setRotation(btQuaternion::getIdentity());
        Capsule capsule(axis, radius, half, at);
        // The capsule's own axis in the world. A rotation's columns have unit length, which
        // segment_gap needs for its projection.
        btVector3 up = at.getBasis().getColumn(axis);
        // Rays from a few metres to a few hundred, aimed near the capsule so that most of them hit.
        btScalar length = i % 10 == 0 ? 200 : 10;
        btVector3 target = at.getOrigin() + btVector3(unit(random), unit(random), unit(random)) * (radius + half);
        // The start is at least 5 m from the target. The target is at most 1.6 * sqrt(3), about
        // 2.8 m, from the centre, and the capsule reaches at most 1.6 m, so the ray starts outside
        // and a miss cannot be put down to starting within.
        btVector3 from = target + btVector3(unit(random), unit(random), unit(random)).normalized() * length * 0.5f;
        // The factor runs from 0.6 to 1.8 of the way to the target, so some rays stop before it. A
        // nominal length of 10 gives rays of 3 to 9 m, and 200 gives 60 to 180 m.
        btVector3 to = from + (target - from) * (1 + unit(random) * 0.5f) * 1.2f;
        btScalar ray_length = (to - from).length();
        btVector3 dir = (to - from) / ray_length;

        std::optional<BoxHit> exact = ray_capsule(at, axis, half, radius, from, to);
        btCollisionWorld::ClosestRayResultCallback bullet(from, to);
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                        btTransform(btQuaternion::getIdentity(), to), &capsule.object,
                                        capsule.shape.get(), at, bullet);

        // The exact answer is checked on its own: no point of the segment before it is in the capsule, and the
        // point it names is on the surface with the normal pointing out of it.
        btScalar before = exact ? exact->fraction : 1;
        // Float error grows with the coordinates: 0.1 mm for a very short ray, 1 mm at 180 m.
        btScalar tolerance = 1e-4f * (1 + ray_length / 20);
        // The samples stop at 19/20 of the way to the hit, short of the surface itself. On a miss
        // `before` is 1 and they cover the ray up to 19/20 of its length, so a hit wrongly missed
        // shows up here as well.
        for (int k = 0; k < 20; ++k)
            ASSERT_GT(segment_gap(from.lerp(to, before * btScalar(k) / 20), at.getOrigin(), up, half),
                      radius - tolerance)
                << i;
        if (exact)
        {
            EXPECT_NEAR(segment_gap(exact->point, at.getOrigin(), up, half), radius, 3 * tolerance) << i;
            // A step of 1 cm along the normal must gain the full 1 cm of distance. A normal
            // leaning 60 degrees would gain about half of that, and one pointing inwards would
            // lose distance.
            EXPECT_NEAR(segment_gap(exact->point + exact->normal * 0.01f, at.getOrigin(), up, half), radius + 0.01f,
                        3 * tolerance)
                << i;
        }
        // Where Bullet's tolerance decides, a ray grazing the capsule or starting or ending within it of the
        // surface, either answer is right.
        std::optional<BoxHit> thin = ray_capsule(at, axis, half, radius - bullet_tolerance, from, to);
        // The two differ when the ray passes within 1 cm of the capsule's outline. A ray 5 mm
        // outside misses the exact capsule and hits the thick one, so its row is dropped.
        std::optional<BoxHit> thick = ray_capsule(at, axis, half, radius + bullet_tolerance, from, to);
        btScalar start_gap = segment_gap(from, at.getOrigin(), up, half) - radius;
        btScalar end_gap = segment_gap(to, at.getOrigin(), up, half) - radius;
        if (thin.has_value() != thick.has_value() || std::abs(start_gap) < bullet_tolerance ||
            std::abs(end_gap) < bullet_tolerance)
            continue;
        ++compared;
        // A disagreement is counted and not failed, since the exact answer has already passed its
        // own checks above. The count is held under one in 200 at the end.
        if (exact.has_value() != bullet.hasHit())
        {
            ++bullet_wrong;
            continue;
        }
        if (!exact)
            continue;
        ++hits;
        btScalar along = std::abs(exact->fraction - bullet.m_closestHitFraction) * ray_length;
        // The gap along the ray turned into a depth below the surface. Stopping 1 cm off a surface
        // met at a cosine of 0.2 is 5 cm along the ray, so a limit on `along` would punish
        // slanting rays for the same error.
        btScalar across = along * std::abs(exact->normal.dot(dir));
        largest_across = std::max(largest_across, across);
        EXPECT_LE(across, bullet_tolerance * (1 + ray_length / 20)) << i;
        // Bullet's normal on a curved surface is its last search direction, a few degrees off; along a steep graze
        // it strays further.
        if (std::abs(exact->normal.dot(dir)) > 0.2f)
        {
            // One minus the cosine of the angle between the normals: the limit of 0.1 allows about
            // 26 degrees. The test above leaves out rays within about 12 degrees of the surface.
            btScalar turn = 1 - exact->normal.dot(bullet.m_hitNormalWorld);
            largest_turn = std::max(largest_turn, turn);
            EXPECT_LT(turn, 0.1f) << i;
        }
    }
    std::printf("rays compared %d, hits %d, Bullet's answer wrong %d, largest gap to Bullet %.4f m from the "
                "surface, largest normal turn %.4f\n",
                compared, hits, bullet_wrong, double(largest_across), double(largest_turn));
    // The floors on the counts keep the test from passing because the table drifted into misses or
    // skipped rows, where little is compared.
    EXPECT_GT(hits, 5000);
    EXPECT_GT(compared, 15000);
    EXPECT_LT(bullet_wrong, compared / 200);
}

TEST(CapsuleCasts, RayEdgeCases)
{
    // An upright capsule of radius 0.5 whose segment reaches 1 either side of (10, 0, 0).
    const btTransform at(btQuaternion::getIdentity(), {10, 0, 0});
    // For a miss the loop stops after checking `hits`, so the fraction of 1 and the empty normal
    // in those rows are placeholders that are not read.
    struct Case
    {
        const char* what;
        int axis;
        btVector3 from;
        btVector3 to;
        bool hits;
        btScalar fraction;
        btVector3 normal;
    };
    // How far from a cap's centre the surface is along a line passing 0.3 to the side: 0.4. Coming
    // down at x = 10.3, the ray meets the cap centred at height 1 at 1.4, so the fraction is (5 -
    // 1.4) / 10 = 0.36.
    const btScalar root = std::sqrt(0.5f * 0.5f - 0.3f * 0.3f);
    // The contact rules are fixed here: a ray that starts inside or on the surface hits nothing,
    // whichever way it goes, and one that ends exactly on the surface has not hit. The two lying
    // rows check the axis: end on along X, the surface is at 10 - 1.5 = 8.5, and 8.5 / 20 = 0.425.
    const Case cases[] = {
        {"head on", 1, {0, 0, 0}, {20, 0, 0}, true, 0.475f, {-1, 0, 0}},
        {"from above onto the cap", 1, {10, 5, 0}, {10, -5, 0}, true, 0.35f, {0, 1, 0}},
        {"up the axis from below", 1, {10, -5, 0}, {10, 5, 0}, true, 0.35f, {0, -1, 0}},
        {"onto the cap off the axis", 1, {10.3f, 5, 0}, {10.3f, -5, 0}, true, (4 - root) / 10, {0.6f, 0.8f, 0}},
        {"beside the segment's end", 1, {0, 1.3f, 0}, {20, 1.3f, 0}, true, (10 - root) / 20, {-0.8f, 0.6f, 0}},
        {"passes over the top", 1, {0, 1.6f, 0}, {20, 1.6f, 0}, false, 1, {}},
        {"passes beside", 1, {0, 0, 0.6f}, {20, 0, 0.6f}, false, 1, {}},
        {"stops short", 1, {0, 0, 0}, {9, 0, 0}, false, 1, {}},
        {"ends on the surface", 1, {0, 0, 0}, {9.5f, 0, 0}, false, 1, {}},
        {"starts inside", 1, {10, 0.5f, 0}, {20, 0, 0}, false, 1, {}},
        {"starts on the surface going in", 1, {9.5f, 0, 0}, {20, 0, 0}, false, 1, {}},
        {"starts on the surface going out", 1, {9.5f, 0, 0}, {0, 0, 0}, false, 1, {}},
        {"starts inside a cap", 1, {10, 1.2f, 0}, {10, 5, 0}, false, 1, {}},
        {"lying along X, end on", 0, {0, 0, 0}, {20, 0, 0}, true, 0.425f, {-1, 0, 0}},
        {"lying along Z, from above", 2, {10, 5, 0.9f}, {10, -5, 0.9f}, true, 0.45f, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        std::optional<BoxHit> hit = ray_capsule(at, c.axis, 1, 0.5f, c.from, c.to);
        ASSERT_EQ(hit.has_value(), c.hits) << c.what;
        if (!hit)
            continue;
        EXPECT_NEAR(hit->fraction, c.fraction, 1e-6) << c.what;
        EXPECT_LT((hit->normal - c.normal).length(), 1e-5f) << c.what;
        // The point is held to the expected place on the ray, so a right fraction with a wrong
        // point still fails.
        EXPECT_LT((hit->point - c.from.lerp(c.to, c.fraction)).length(), 1e-5f) << c.what;
    }
}

TEST(CapsuleCasts, AKilometreRayIsAsExactAsAShortOne)
{
    // The bots' and the shots' longest rays: in float the quadratic's terms would cancel to centimetres.
    const btTransform at(btQuaternion(btVector3(1, 2, 3).normalized(), 0.7f), {3, 1, -2});
    btVector3 dir = btVector3(2, -0.3f, 1).normalized();
    btVector3 target = at.getOrigin() + btVector3(0.1f, 0.2f, -0.05f);
    // Both rays share their start and direction and differ only in length, 10 m and 10000 m. Each
    // fraction times its length is therefore the same distance from the start, and the two must
    // agree to 2 mm.
    std::optional<BoxHit> near = ray_capsule(at, 1, 0.8f, 0.3f, target - dir * 5, target + dir * 5);
    std::optional<BoxHit> far = ray_capsule(at, 1, 0.8f, 0.3f, target - dir * 5, target + dir * 9995);
    ASSERT_TRUE(near && far);
    EXPECT_NEAR(near->fraction * 10, far->fraction * 10000, 2e-3f);
    // About 0.8 degrees. The normal depends on where the hit lands, so an error in the far hit
    // would turn it too.
    EXPECT_GT(near->normal.dot(far->normal), 0.9999f);
}

TEST(CapsuleCasts, RaySingleKeepsTheNearestHitAndTakesTheCapsulesAxis)
{
    // Lying along X its near end is at 8.5, a fraction of 0.425. Taken as upright its side would
    // be at 9.5, or 0.475, so the first check below shows that the axis is read from the shape.
    Capsule lying(0, 0.5f, 1, btTransform(btQuaternion::getIdentity(), {10, 0, 0}));
    Capsule standing(1, 0.5f, 1, btTransform(btQuaternion::getIdentity(), {5, 0, 0}));
    btVector3 from(0, 0, 0);
    btVector3 to(20, 0, 0);
    btTransform a(btQuaternion::getIdentity(), from);
    btTransform b(btQuaternion::getIdentity(), to);

    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    ray_single(a, b, lying.object, cb);
    EXPECT_NEAR(cb.m_closestHitFraction, 0.425f, 1e-6);
    ray_single(a, b, standing.object, cb);
    // The farther capsule is cast again after the nearer one: its 0.425 must not replace the 0.225
    // already in the callback.
    ray_single(a, b, lying.object, cb);
    EXPECT_EQ(cb.m_collisionObject, &standing.object);
    EXPECT_NEAR(cb.m_closestHitFraction, 0.225f, 1e-6);
    EXPECT_LT((cb.m_hitPointWorld - btVector3(4.5f, 0, 0)).length(), 1e-5f);
    EXPECT_LT((cb.m_hitNormalWorld - btVector3(-1, 0, 0)).length(), 1e-6f);
}

/// How far apart the mover's capsule at `mover` and the other upright capsule are: their segments' horizontal
/// distance and the vertical gap between their ends.
btScalar capsules_gap(const btVector3& mover, const btVector3& other, btScalar other_half, btScalar other_radius)
{
    btVector3 apart = mover - other;
    btScalar level = btVector3(apart.x(), 0, apart.z()).length();
    // Zero while the two segments share some height, when the gap is purely horizontal. With the
    // other's half at 0.4, centres 1.6 apart one above the other leave 0.7 between the ends, and
    // radii of 0.4 and 0.3 bring the gap to 0. A negative result means overlap.
    btScalar above = std::max(btScalar(0), std::abs(apart.y()) - mover_half_segment - other_half);
    return std::sqrt(level * level + above * above) - mover_radius - other_radius;
}

// The sweeps follow the pattern of the rays: the exact answer is checked against capsules_gap
// first, then compared with Bullet except where a 2 cm change of radius alters the outcome.
TEST(CapsuleCasts, CapsuleSweepsAgreeWithBulletOverARandomTable)
{
    btCapsuleShape mover(mover_radius, 2 * mover_half_segment);
    std::mt19937 random(13);
    std::uniform_real_distribution<btScalar> unit(-1, 1);
    std::uniform_real_distribution<btScalar> size(0.05f, 1);
    int hits = 0;
    int compared = 0;
    int bullet_wrong = 0;
    btScalar largest_across = 0;
    for (int i = 0; i < 6000; ++i)
    {
        btScalar radius = size(random) * 0.6f;
        btScalar half = i % 7 == 0 ? 0 : size(random);
        // Upright capsules, turned about the vertical and upside down for some.
        btTransform at(btQuaternion(btVector3(0, 1, 0), unit(random) * SIMD_PI),
                       btVector3(unit(random), unit(random), unit(random)) * 3);
        // Half a turn about X points the capsule's own Y axis down while the solid stays the same,
        // so the answer must not change.
        if (i % 5 == 4)
            at.setBasis(at.getBasis() * btMatrix3x3(btQuaternion(btVector3(1, 0, 0), SIMD_PI)));
        Capsule other(1, radius, half, at);
        // Moves of a frame or two and sweeps of a few metres, aimed near the capsule; a third of them level, as
        // a character walks.
        btScalar length = i % 4 == 0 ? 0.3f : 6;
        btVector3 target = at.getOrigin() + btVector3(unit(random), unit(random) * (half + 1), unit(random)) *
                                                (radius + mover_radius);
        btVector3 way = btVector3(unit(random), i % 3 == 0 ? 0 : unit(random), unit(random)).normalized();
        // Backs off by the two capsules' combined reach times 1.0 to 1.4. The 0.3 m moves need
        // starts this close to hit at all, at the price of some starts in contact, which are
        // skipped below.
        btVector3 from = target - way * (half + radius + mover_half_segment + mover_radius) * (1.2f + unit(random) * 0.2f);
        btVector3 to = from + way * length;
        // The 2 cm floor matches `band` further down: a start this clear is still not in contact
        // when the mover's radius grows by that much.
        btScalar start_gap = capsules_gap(from, at.getOrigin(), half, radius);
        // Starts in contact are the table of cases below.
        if (start_gap < 0.02f)
            continue;

        // Only the other's centre is passed, since neither a turn about the vertical nor a flip
        // changes an upright capsule. Bullet gets the full transform below, so the comparison also
        // shows that leaving the rotation out is right.
        std::optional<BoxHit> exact =
            capsule_capsule(mover_half_segment, mover_radius, at.getOrigin(), half, radius, from, to);
        btCollisionWorld::ClosestConvexResultCallback bullet(from, to);
        btCollisionWorld::objectQuerySingle(&mover, btTransform(btQuaternion::getIdentity(), from),
                                            btTransform(btQuaternion::getIdentity(), to), &other.object,
                                            other.shape.get(), at, bullet, 0);
        btScalar before = exact ? exact->fraction : 1;
        for (int k = 0; k < 20; ++k)
            ASSERT_GT(capsules_gap(from.lerp(to, before * btScalar(k) / 20), at.getOrigin(), half, radius),
                      -1e-4f)
                << i;
        if (exact)
        {
            // At the reported fraction the capsules must just touch. The samples before show that
            // the hit is not late; this shows that it is not early.
            EXPECT_NEAR(capsules_gap(from.lerp(to, exact->fraction), at.getOrigin(), half, radius), 0, 2e-4f)
                << i;
            // The point is on the other capsule's surface.
            EXPECT_NEAR(segment_gap(exact->point, at.getOrigin(), {0, 1, 0}, half), radius, 1e-4f) << i;
            EXPECT_NEAR(exact->normal.length(), 1, 1e-5) << i;
        }
        // Bullet stops a little short, so at a graze it may touch or not.
        btScalar band = 0.02f;
        // Changing the mover's radius alone is enough, because the gap depends on the sum of the
        // two radii.
        std::optional<BoxHit> thin = capsule_capsule(mover_half_segment, mover_radius - band, at.getOrigin(), half,
                                                     radius, from, to);
        std::optional<BoxHit> thick = capsule_capsule(mover_half_segment, mover_radius + band, at.getOrigin(), half,
                                                      radius, from, to);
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
        btScalar across = std::abs(exact->fraction - bullet.m_closestHitFraction) * length *
                          std::abs(exact->normal.dot(way));
        largest_across = std::max(largest_across, across);
        EXPECT_LE(across, 2 * bullet_tolerance) << i;
        EXPECT_GT(exact->normal.dot(bullet.m_hitNormalWorld), 0.98f) << i;
        // Where the sides touch, the contact is a line and any height along it is a right answer.
        // The middle of the shared stretch is at most the shorter half segment from its ends,
        // hence that allowance on top of 5 cm.
        EXPECT_LT((exact->point - bullet.m_hitPointWorld).length(), 0.05f + std::min(half, mover_half_segment)) << i;
    }
    std::printf("capsule sweeps compared %d, hits %d, Bullet's answer wrong %d, largest gap to Bullet %.4f m from "
                "the surface\n",
                compared, hits, bullet_wrong, double(largest_across));
    EXPECT_GT(hits, 1500);
    EXPECT_LT(bullet_wrong, compared / 200);
}

// A sweep starting in contact is stopped at fraction 0 if it moves further in, and let go if it
// moves out or along the surface, so that a capsule resting against another can still slide or
// leave.
TEST(CapsuleCasts, ACapsuleStartingInContactStopsOnlyGoingIn)
{
    // The other capsule at the origin, radius 0.3, its segment 0.4 either side: the centres touch 0.7 apart side
    // by side and 1.6 apart one above the other.
    const btVector3 other(0, 0, 0);
    struct Case
    {
        const char* what;
        btVector3 from;
        btVector3 to;
        bool hits;
        btScalar fraction;
        btVector3 normal;
        btVector3 point;
    };
    // The horizontal distance at which two caps touch when their centres are 0.6 apart in height:
    // about 0.36. The mover at 1.5 has its lower cap centre at 1.0, and the other's upper one is
    // at 0.4.
    const btScalar lean = std::sqrt(0.7f * 0.7f - 0.6f * 0.6f);
    // The point lies on the other capsule's surface even for a deep start, where it stays at x =
    // 0.3. Where the sides meet it is halfway up the shared height: a mover at 0.6 spans 0.1 to
    // 1.1, the other -0.4 to 0.4, giving 0.25. Crossing segments have no direction between them to
    // use as a normal, and count as a miss.
    const Case cases[] = {
        {"touching, going in", {0.7f, 0, 0}, {-5, 0, 0}, true, 0, {1, 0, 0}, {0.3f, 0, 0}},
        {"touching, going out", {0.7f, 0, 0}, {5, 0, 0}, false, 1, {}, {}},
        {"touching, going along", {0.7f, 0, 0}, {0.7f, 0, 5}, false, 1, {}, {}},
        {"5 mm in, going in", {0.695f, 0, 0}, {-5, 0, 0}, true, 0, {1, 0, 0}, {0.3f, 0, 0}},
        {"deep in, going in", {0.2f, 0, 0}, {-5, 0, 0}, true, 0, {1, 0, 0}, {0.3f, 0, 0}},
        {"5 mm in, going out", {0.695f, 0, 0}, {5, 0, 0}, false, 1, {}, {}},
        {"5 mm in, going down along", {0.695f, 0, 0}, {0.695f, -5, 0}, false, 1, {}, {}},
        {"standing 5 mm in on top, going down", {0, 1.595f, 0}, {0, -5, 0}, true, 0, {0, 1, 0}, {0, 0.7f, 0}},
        {"the segments cross", {0, 0.3f, 0}, {5, 0, 0}, false, 1, {}, {}},
        {"head on", {5, 0, 0}, {-5, 0, 0}, true, 0.43f, {1, 0, 0}, {0.3f, 0, 0}},
        {"head on, a little higher", {5, 0.6f, 0}, {-5, 0.6f, 0}, true, 0.43f, {1, 0, 0}, {0.3f, 0.25f, 0}},
        {"onto the top", {0, 5, 0}, {0, -5, 0}, true, 0.34f, {0, 1, 0}, {0, 0.7f, 0}},
        {"cap over cap", {5, 1.5f, 0}, {-5, 1.5f, 0}, true, (5 - lean) / 10, {lean / 0.7f, 0.6f / 0.7f, 0},
         btVector3(0, 0.4f, 0) + btVector3(lean / 0.7f, 0.6f / 0.7f, 0) * 0.3f},
        {"passes over", {5, 1.7f, 0}, {-5, 1.7f, 0}, false, 1, {}, {}},
        {"stops short", {5, 0, 0}, {0.8f, 0, 0}, false, 1, {}, {}},
    };
    for (const Case& c : cases)
    {
        std::optional<BoxHit> hit = capsule_capsule(mover_half_segment, mover_radius, other, 0.4f, 0.3f, c.from, c.to);
        ASSERT_EQ(hit.has_value(), c.hits) << c.what;
        if (!hit)
            continue;
        EXPECT_NEAR(hit->fraction, c.fraction, 1e-5) << c.what;
        EXPECT_LT((hit->normal - c.normal).length(), 1e-4f) << c.what;
        EXPECT_LT((hit->point - c.point).length(), 1e-4f) << c.what;
    }
}

// The tilted and lying capsules must get Bullet's own answer, and the upright one the exact
// answer.
TEST(CapsuleCasts, SweepSingleLeavesTiltedCapsulesToBullet)
{
    btCapsuleShape mover(mover_radius, 2 * mover_half_segment);
    Capsule tilted(1, 0.3f, 0.4f, btTransform(btQuaternion(btVector3(0, 0, 1), 0.5f), {0, 0, 0}));
    Capsule lying(0, 0.3f, 0.4f, btTransform::getIdentity());
    Capsule upright(1, 0.3f, 0.4f, btTransform::getIdentity());
    btVector3 from(5, 0.3f, 0.2f);
    btVector3 to(-5, 0.3f, 0.2f);
    btTransform a(btQuaternion::getIdentity(), from);
    btTransform b(btQuaternion::getIdentity(), to);
    for (const Capsule* other : {&tilted, &lying, &upright})
    {
        btCollisionWorld::ClosestConvexResultCallback ours(from, to);
        sweep_single(mover, a, b, other->object, ours);
        btCollisionWorld::ClosestConvexResultCallback bullet(from, to);
        btCollisionWorld::objectQuerySingle(&mover, a, b, const_cast<btCollisionObject*>(&other->object),
                                            other->shape.get(), other->object.getWorldTransform(), bullet, 0);
        // Needed before the comparisons: two misses would leave both fractions at their starting
        // value, and they would agree without showing anything.
        ASSERT_TRUE(ours.hasHit());
        if (other == &upright)
        {
            // The mover passes 0.2 to the side and the segments overlap in height, so contact
            // comes at a horizontal distance of 0.7: sqrt(0.49 - 0.04) is about 0.671, and the
            // fraction about 0.433.
            btScalar exact = (5 - std::sqrt(0.7f * 0.7f - 0.2f * 0.2f)) / 10;
            EXPECT_NEAR(ours.m_closestHitFraction, exact, 1e-6);
            EXPECT_NEAR(bullet.m_closestHitFraction, exact, 1e-3);
            continue;
        }
        // Compared for equality, with no tolerance: the same Bullet query on the same input gives
        // the same bits, while a separate computation would be unlikely to.
        EXPECT_EQ(ours.m_closestHitFraction, bullet.m_closestHitFraction);
        EXPECT_EQ(ours.m_hitNormalWorld, bullet.m_hitNormalWorld);
    }
}

} // namespace
} // namespace platform::physics
