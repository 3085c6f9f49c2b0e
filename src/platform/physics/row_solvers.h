// Our own rows of Bullet's sequential impulse solver, in SSE2: Debian's Bullet is built without its SIMD rows. A
// row's step takes its products and sums in the order Bullet's scalar row takes them, only four lanes at a time:
// the same floats come out, so the solver's results do not depend on which rows it runs. Inline, so that the
// solver's own pass (solver.cpp) runs them without a call.
#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::physics
{

#if defined(__SSE2__)
/// Our rows are there: the build targets SSE2 (every x86-64 one does).
inline constexpr bool own_row_solvers = true;

namespace row_lanes
{

// Bullet aligns its vectors to 16 bytes only on some platforms, not on this one: a solver body of 248 bytes sits
// anywhere on 8 in the solver's array.
inline __m128 load(const btVector3& v) { return _mm_loadu_ps(v.m_floats); }
inline void store(btVector3& v, __m128 lanes) { _mm_storeu_ps(v.m_floats, lanes); }

/// `lanes` with lane w made +0. Bullet's scalar vectors add three floats and leave the fourth as it was; adding
/// +0 does the same for every fourth float but -0 and a signalling NaN, and the solver starts each body's delta
/// velocities with a fourth float of +0 that nothing else writes.
inline __m128 without_w(__m128 lanes)
{
    return _mm_and_ps(lanes, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
}

/// Each body's velocity along the row, in lanes 0 (body a) and 2 (body b): the linear dot plus the angular dot,
/// each dot summed as (x + y) + z. The four dots are taken at once by turning their products' lanes into rows;
/// the products' lane w never reaches a sum.
inline __m128 velocities_along(const btSolverBody& a, const btSolverBody& b, const btSolverConstraint& row)
{
    const __m128 linear_a = _mm_mul_ps(load(row.m_contactNormal1), load(a.m_deltaLinearVelocity));
    const __m128 angular_a = _mm_mul_ps(load(row.m_relpos1CrossNormal), load(a.m_deltaAngularVelocity));
    const __m128 linear_b = _mm_mul_ps(load(row.m_contactNormal2), load(b.m_deltaLinearVelocity));
    const __m128 angular_b = _mm_mul_ps(load(row.m_relpos2CrossNormal), load(b.m_deltaAngularVelocity));
    const __m128 xy_a = _mm_unpacklo_ps(linear_a, angular_a); // la.x aa.x la.y aa.y
    const __m128 zw_a = _mm_unpackhi_ps(linear_a, angular_a); // la.z aa.z la.w aa.w
    const __m128 xy_b = _mm_unpacklo_ps(linear_b, angular_b);
    const __m128 zw_b = _mm_unpackhi_ps(linear_b, angular_b);
    const __m128 x = _mm_movelh_ps(xy_a, xy_b); // la.x aa.x lb.x ab.x
    const __m128 y = _mm_movehl_ps(xy_b, xy_a); // la.y aa.y lb.y ab.y
    const __m128 z = _mm_movelh_ps(zw_a, zw_b); // la.z aa.z lb.z ab.z
    const __m128 dots = _mm_add_ps(_mm_add_ps(x, y), z);
    return _mm_add_ps(dots, _mm_shuffle_ps(dots, dots, _MM_SHUFFLE(2, 3, 0, 1)));
}

/// The row's impulse before clamping: its bias less its softness, less what both bodies' velocities along it ask.
inline btScalar unclamped_impulse(const btSolverBody& a, const btSolverBody& b, const btSolverConstraint& row)
{
    const __m128 along = velocities_along(a, b, row);
    btScalar impulse = row.m_rhs - row.m_appliedImpulse * row.m_cfm;
    impulse -= _mm_cvtss_f32(along) * row.m_jacDiagABInv;
    impulse -= _mm_cvtss_f32(_mm_movehl_ps(along, along)) * row.m_jacDiagABInv;
    return impulse;
}

/// Adds `impulse` along the row to a body's delta velocities, scaled by its inverse mass and its factors; a body
/// without an original body (the static partner) is never moved.
inline void apply(btSolverBody& body, const btVector3& normal, const btVector3& angular, __m128 impulse)
{
    if (body.m_originalBody == nullptr)
        return;
    const __m128 linear = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(load(normal), load(body.m_invMass)), impulse),
                                     load(body.m_linearFactor));
    const __m128 turn = _mm_mul_ps(load(angular), _mm_mul_ps(impulse, load(body.m_angularFactor)));
    store(body.m_deltaLinearVelocity, _mm_add_ps(load(body.m_deltaLinearVelocity), without_w(linear)));
    store(body.m_deltaAngularVelocity, _mm_add_ps(load(body.m_deltaAngularVelocity), without_w(turn)));
}

/// Applies the clamped step to both bodies and gives the solver its residual, taken in double as Bullet's is.
inline btScalar finish(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row, btScalar impulse)
{
    const __m128 wide = _mm_set1_ps(impulse);
    apply(a, row.m_contactNormal1, row.m_angularComponentA, wide);
    apply(b, row.m_contactNormal2, row.m_angularComponentB, wide);
    return static_cast<btScalar>(double(impulse) * (1.0 / double(row.m_jacDiagABInv)));
}

} // namespace row_lanes

/// One projected Gauss-Seidel step of a row with both limits (joint rows, friction): the impulse that cancels the
/// row's velocity error, clamped so that the row's total stays within [lower, upper], added to the delta
/// velocities of each body that the solver moves. Returns the step's impulse over the row's effective mass (the
/// residual the solver keeps). Bit for bit what Bullet's scalar row gives.
inline btScalar solve_row_generic(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row)
{
    btScalar impulse = row_lanes::unclamped_impulse(a, b, row);
    const btScalar total = row.m_appliedImpulse + impulse;
    if (total < row.m_lowerLimit)
    {
        impulse = row.m_lowerLimit - row.m_appliedImpulse;
        row.m_appliedImpulse = row.m_lowerLimit;
    }
    else if (total > row.m_upperLimit)
    {
        impulse = row.m_upperLimit - row.m_appliedImpulse;
        row.m_appliedImpulse = row.m_upperLimit;
    }
    else
    {
        row.m_appliedImpulse = total;
    }
    return row_lanes::finish(a, b, row, impulse);
}

/// The same step for a contact's normal row: the total impulse is only held from going below the lower limit.
inline btScalar solve_row_lower_limit(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row)
{
    btScalar impulse = row_lanes::unclamped_impulse(a, b, row);
    const btScalar total = row.m_appliedImpulse + impulse;
    if (total < row.m_lowerLimit)
    {
        impulse = row.m_lowerLimit - row.m_appliedImpulse;
        row.m_appliedImpulse = row.m_lowerLimit;
    }
    else
    {
        row.m_appliedImpulse = total;
    }
    return row_lanes::finish(a, b, row, impulse);
}

/// Puts our rows into `solver`, for the passes that Bullet runs itself.
inline void use_own_row_solvers(btSequentialImpulseConstraintSolver& solver)
{
    solver.setConstraintRowSolverGeneric(&solve_row_generic);
    solver.setConstraintRowSolverLowerLimit(&solve_row_lower_limit);
}
#else
inline constexpr bool own_row_solvers = false;

/// Bullet's scalar rows stay.
inline void use_own_row_solvers(btSequentialImpulseConstraintSolver&) {}
#endif

} // namespace platform::physics
