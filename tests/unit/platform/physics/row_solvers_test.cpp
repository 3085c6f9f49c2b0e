// Our solver rows against Bullet's scalar ones: a table of random rows bit for bit, and a falling chain of jointed
// bodies that must end in the same poses with either.
#include "row_solvers.h"
#include "solver.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace platform::physics
{
namespace
{

template <typename T> bool same_bits(const T& x, const T& y) { return std::memcmp(&x, &y, sizeof(T)) == 0; }

#if defined(__SSE2__)

/// A float whose bits are a signalling NaN, for the fourth floats our rows must leave out of every sum and product.
const float signalling_nan = std::bit_cast<float>(std::uint32_t{0x7f800123});

struct Random
{
    std::mt19937 engine{20261225};

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
    bool chance(float p) { return uniform(0, 1) < p; }
    /// A vector of lanes in [-r, r] and a fourth float that is anything Bullet's scalar build may leave there.
    btVector3 vector(float r)
    {
        btVector3 v(uniform(-r, r), uniform(-r, r), uniform(-r, r));
        v.m_floats[3] = chance(0.3f) ? signalling_nan : uniform(-1e6f, 1e6f);
        return v;
    }
    btVector3 unit()
    {
        btVector3 v = vector(1);
        const float w = v.m_floats[3];
        v.normalize();
        v.m_floats[3] = w;
        return v;
    }
    /// Each lane 0 or 1, as a locked or free axis, or anything between.
    btVector3 factor()
    {
        btVector3 v = vector(1);
        for (int i = 0; i < 3; ++i)
            v.m_floats[i] = chance(0.6f) ? 1.0f : chance(0.5f) ? 0.0f : uniform(0, 1);
        return v;
    }
};

/// A rigid body only to be pointed at: the rows ask whether a solver body has one, never what it holds.
struct Original
{
    btSphereShape shape{0.1f};
    btRigidBody body{1, nullptr, &shape};
};

btSolverBody make_body(Random& r, const btRigidBody* original)
{
    btSolverBody body;
    std::memset(static_cast<void*>(&body), 0, sizeof body);
    body.m_worldTransform.setIdentity();
    // The fourth float of a delta velocity is +0 in the solver (checked by the chain below); any value but -0 and
    // a signalling NaN comes through our rows as it was.
    body.m_deltaLinearVelocity = r.vector(3);
    body.m_deltaLinearVelocity.m_floats[3] = r.chance(0.5f) ? 0.0f : r.uniform(-1e6f, 1e6f);
    body.m_deltaAngularVelocity = r.vector(5);
    body.m_deltaAngularVelocity.m_floats[3] = r.chance(0.5f) ? 0.0f : std::numeric_limits<float>::quiet_NaN();
    body.m_angularFactor = r.factor();
    body.m_linearFactor = r.factor();
    const float inv_mass = r.chance(0.1f) ? 0.0f : r.uniform(0.05f, 4);
    body.m_invMass = btVector3(inv_mass, inv_mass, inv_mass);
    body.m_invMass.m_floats[3] = r.uniform(-1, 1);
    body.m_pushVelocity = r.vector(1);
    body.m_turnVelocity = r.vector(1);
    body.m_linearVelocity = r.vector(4);
    body.m_angularVelocity = r.vector(4);
    body.m_originalBody = const_cast<btRigidBody*>(original);
    return body;
}

enum class Clamp
{
    none,
    below,
    above
};

btSolverConstraint make_row(Random& r, Clamp clamp)
{
    btSolverConstraint row;
    std::memset(static_cast<void*>(&row), 0, sizeof row);
    row.m_contactNormal1 = r.unit();
    row.m_contactNormal2 = r.chance(0.7f) ? -row.m_contactNormal1 : r.unit();
    row.m_contactNormal2.m_floats[3] = r.vector(1).m_floats[3];
    row.m_relpos1CrossNormal = r.vector(0.8f);
    row.m_relpos2CrossNormal = r.vector(0.8f);
    row.m_angularComponentA = r.vector(2);
    row.m_angularComponentB = r.vector(2);
    row.m_appliedImpulse = r.uniform(-2, 2);
    row.m_appliedPushImpulse = r.uniform(-1, 1);
    row.m_jacDiagABInv = r.uniform(0.01f, 3);
    row.m_rhs = r.uniform(-5, 5);
    row.m_cfm = r.chance(0.5f) ? 0.0f : r.uniform(0, 0.5f);
    row.m_rhsPenetration = r.uniform(-1, 1);
    switch (clamp)
    {
    case Clamp::none:
        row.m_lowerLimit = r.chance(0.5f) ? -SIMD_INFINITY : r.uniform(-1e4f, -1e3f);
        row.m_upperLimit = r.chance(0.5f) ? SIMD_INFINITY : r.uniform(1e3f, 1e4f);
        break;
    case Clamp::below: // every total of these magnitudes stays below this lower limit
        row.m_lowerLimit = r.uniform(1e3f, 2e3f);
        row.m_upperLimit = SIMD_INFINITY;
        break;
    case Clamp::above: // and above this upper one
        row.m_lowerLimit = -SIMD_INFINITY;
        row.m_upperLimit = r.uniform(-2e3f, -1e3f);
        break;
    }
    return row;
}

/// Runs `ours` and Bullet's `theirs` on copies of the same bodies and row; everything they leave must be equal.
/// Our copies sit in arrays as the solver keeps them, where only every other body starts on 16 bytes.
void expect_same(btSingleConstraintRowSolver ours, btSingleConstraintRowSolver theirs, const btSolverBody& a,
                 const btSolverBody& b, const btSolverConstraint& row, int index)
{
    btAlignedObjectArray<btSolverBody> our_bodies;
    our_bodies.resize(3, a);
    const int at = index % 2;
    btSolverBody &our_a = our_bodies[at], &our_b = our_bodies[at + 1];
    btSolverBody their_a, their_b;
    btSolverConstraint our_row, their_row;
    // Byte copies, so that even a struct's padding compares equal below.
    std::memcpy(static_cast<void*>(&our_a), &a, sizeof a);
    std::memcpy(static_cast<void*>(&our_b), &b, sizeof b);
    std::memcpy(static_cast<void*>(&their_a), &a, sizeof a);
    std::memcpy(static_cast<void*>(&their_b), &b, sizeof b);
    std::memcpy(static_cast<void*>(&our_row), &row, sizeof row);
    std::memcpy(static_cast<void*>(&their_row), &row, sizeof row);
    const btScalar our_residual = ours(our_a, our_b, our_row);
    const btScalar their_residual = theirs(their_a, their_b, their_row);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(our_residual), std::bit_cast<std::uint32_t>(their_residual))
        << "row " << index << ": " << our_residual << " against " << their_residual;
    EXPECT_TRUE(same_bits(our_row, their_row)) << "row " << index << ": applied impulse " << our_row.m_appliedImpulse
                                               << " against " << their_row.m_appliedImpulse;
    EXPECT_TRUE(same_bits(our_a, their_a)) << "row " << index << ": body a";
    EXPECT_TRUE(same_bits(our_b, their_b)) << "row " << index << ": body b";
}

TEST(RowSolvers, RandomRowsGiveBulletsScalarResultsBitForBit)
{
    btSequentialImpulseConstraintSolver bullet;
    const btSingleConstraintRowSolver generic = bullet.getScalarConstraintRowSolverGeneric();
    const btSingleConstraintRowSolver lower_limit = bullet.getScalarConstraintRowSolverLowerLimit();
    Original original_a, original_b;
    Random r;
    int clamped_below = 0, clamped_above = 0, moved_one = 0;
    for (int i = 0; i < 3000; ++i)
    {
        // A static partner has no original body; now and then neither has (a row the solver still visits).
        const bool a_static = i % 7 == 3;
        const bool b_static = i % 3 == 1;
        const btSolverBody a = make_body(r, a_static ? nullptr : &original_a.body);
        const btSolverBody b = make_body(r, b_static ? nullptr : &original_b.body);
        const btSolverConstraint row = make_row(r, Clamp(i % 3));
        moved_one += a_static != b_static;
        expect_same(&solve_row_generic, generic, a, b, row, i);
        expect_same(&solve_row_lower_limit, lower_limit, a, b, row, i);
        if (HasFailure())
            return; // the first row that differs tells enough

        btSolverBody copy_a = a, copy_b = b;
        btSolverConstraint copy = row;
        solve_row_generic(copy_a, copy_b, copy);
        clamped_below += copy.m_appliedImpulse == row.m_lowerLimit;
        clamped_above += copy.m_appliedImpulse == row.m_upperLimit;
    }
    // The table reaches every branch: both limits and the free step, and bodies the row may not move.
    EXPECT_GT(clamped_below, 500);
    EXPECT_GT(clamped_above, 500);
    EXPECT_GT(moved_one, 500);
}

#endif

/// Bullet's solver with its scalar rows, each run after a look at the fourth floats of the delta velocities it is
/// handed: our rows keep those only while they are +0 (or any value but -0 and a signalling NaN).
struct Watched : btSequentialImpulseConstraintSolver
{
    static inline int rows = 0;
    static inline int fourth_floats_not_zero = 0;
    static inline btSingleConstraintRowSolver generic = nullptr;
    static inline btSingleConstraintRowSolver lower_limit = nullptr;

    static void look(const btSolverBody& body)
    {
        ++rows;
        for (const btVector3* v : {&body.m_deltaLinearVelocity, &body.m_deltaAngularVelocity})
            fourth_floats_not_zero += std::bit_cast<std::uint32_t>(v->m_floats[3]) != 0;
    }
    static btScalar watch_generic(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row)
    {
        look(a);
        look(b);
        return generic(a, b, row);
    }
    static btScalar watch_lower_limit(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row)
    {
        look(a);
        look(b);
        return lower_limit(a, b, row);
    }

    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int body_count, btPersistentManifold** manifolds,
                                          int manifold_count, btTypedConstraint** joints, int joint_count,
                                          const btContactSolverInfo& info, btIDebugDraw* debug_draw) override
    {
        const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
            bodies, body_count, manifolds, manifold_count, joints, joint_count, info, debug_draw);
        generic = getScalarConstraintRowSolverGeneric();
        lower_limit = getScalarConstraintRowSolverLowerLimit();
        setConstraintRowSolverGeneric(&watch_generic);
        setConstraintRowSolverLowerLimit(&watch_lower_limit);
        return result;
    }
};

/// A ragdoll-like chain of capsules on cone-twist joints, spun and dropped onto a box, stepped with our solver or
/// with Bullet's scalar rows.
struct Chain
{
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    btDiscreteDynamicsWorld world;
    btBoxShape floor_shape{btVector3(5, 0.5f, 5)};
    btCapsuleShape bone_shape{0.08f, 0.3f};
    btRigidBody floor{0, nullptr, &floor_shape};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bones;
    std::vector<std::unique_ptr<btConeTwistConstraint>> joints;

    Chain(bool ours, int solver_mode)
        : solver(ours ? std::unique_ptr<btSequentialImpulseConstraintSolver>(std::make_unique<Solver>())
                      : std::make_unique<Watched>()),
          world(&dispatcher, &broadphase, solver.get(), &config)
    {
        world.getSolverInfo().m_solverMode = solver_mode;
        floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
        world.addRigidBody(&floor);
        btVector3 inertia;
        bone_shape.calculateLocalInertia(2, inertia);
        for (int i = 0; i < 8; ++i)
        {
            const btTransform at(btQuaternion(btVector3(0, 0, 1), 0.3f * float(i)),
                                 btVector3(0.4f * float(i), 1.5f + 0.1f * float(i), 0.05f * float(i)));
            motions.push_back(std::make_unique<btDefaultMotionState>(at));
            bones.push_back(std::make_unique<btRigidBody>(2, motions.back().get(), &bone_shape, inertia));
            bones.back()->setAngularVelocity(btVector3(float(i % 3) - 1, 2, 0.5f * float(i)));
            bones.back()->setFriction(0.8f);
            world.addRigidBody(bones.back().get());
            if (i == 0)
                continue;
            btRigidBody& parent = *bones[std::size_t(i) - 1];
            btRigidBody& child = *bones.back();
            const btVector3 pivot = (parent.getWorldTransform().getOrigin() + child.getWorldTransform().getOrigin()) / 2;
            const btTransform joint(btQuaternion::getIdentity(), pivot);
            joints.push_back(std::make_unique<btConeTwistConstraint>(
                parent, child, parent.getWorldTransform().inverse() * joint, child.getWorldTransform().inverse() * joint));
            joints.back()->setLimit(0.4f, 0.4f, 0.3f);
            // Joints that take more passes than the world's ten, and fewer; one joint is switched off.
            if (i % 3 != 0)
                joints.back()->setOverrideNumSolverIterations(i % 3 == 1 ? 20 : 4);
            joints.back()->setEnabled(i != 5);
            world.addConstraint(joints.back().get(), true);
        }
    }

    ~Chain()
    {
        for (auto& joint : joints)
            world.removeConstraint(joint.get());
        for (auto& bone : bones)
            world.removeRigidBody(bone.get());
        world.removeRigidBody(&floor);
    }
};

TEST(RowSolvers, AJointedChainFallsTheSameWithOursAsWithBulletsRows)
{
    // Bullet's default order, which our pass follows, and the orders it leaves to Bullet's own pass.
    const int defaults = btContactSolverInfo().m_solverMode;
    for (const int mode : {defaults, defaults | SOLVER_RANDMIZE_ORDER,
                           defaults | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS})
    {
        SCOPED_TRACE(mode);
        Watched::rows = 0;
        Chain ours(true, mode), bullets(false, mode);
        for (int step = 0; step < 240; ++step)
        {
            ours.world.stepSimulation(1.0f / 60, 1, 1.0f / 60);
            bullets.world.stepSimulation(1.0f / 60, 1, 1.0f / 60);
        }
        // Bullet's scalar rows ran, and never saw a fourth float of a delta velocity but +0. Ours are still in use
        // after Bullet set its solver up for each step.
        EXPECT_GT(Watched::rows, 10000);
        EXPECT_EQ(Watched::fourth_floats_not_zero, 0);
#if defined(__SSE2__)
        EXPECT_EQ(ours.solver->getActiveConstraintRowSolverGeneric(), &solve_row_generic);
        EXPECT_EQ(ours.solver->getActiveConstraintRowSolverLowerLimit(), &solve_row_lower_limit);
#endif
        for (std::size_t i = 0; i < ours.bones.size(); ++i)
        {
            const btRigidBody& mine = *ours.bones[i];
            const btRigidBody& theirs = *bullets.bones[i];
            EXPECT_TRUE(same_bits(mine.getWorldTransform().getOrigin(), theirs.getWorldTransform().getOrigin()))
                << "bone " << i;
            EXPECT_TRUE(same_bits(mine.getWorldTransform().getBasis(), theirs.getWorldTransform().getBasis()))
                << "bone " << i;
            EXPECT_TRUE(same_bits(mine.getLinearVelocity(), theirs.getLinearVelocity())) << "bone " << i;
            EXPECT_TRUE(same_bits(mine.getAngularVelocity(), theirs.getAngularVelocity())) << "bone " << i;
            // The chain fell onto the floor and came to lie there.
            EXPECT_LT(mine.getWorldTransform().getOrigin().y(), 0.5f) << "bone " << i;
            EXPECT_GT(mine.getWorldTransform().getOrigin().y(), 0.0f) << "bone " << i;
        }
    }
}

} // namespace
} // namespace platform::physics
