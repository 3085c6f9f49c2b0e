// Our own rows of Bullet's sequential impulse solver, in SSE2: Debian's Bullet is built without its SIMD rows.
#pragma once

#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

namespace platform::physics
{

#if defined(__SSE2__)
/// Our rows are there: the build targets SSE2 (every x86-64 one does).
inline constexpr bool own_row_solvers = true;

/// One projected Gauss-Seidel step of a row with both limits (joint rows, friction): the impulse that cancels the
/// row's velocity error, clamped so that the row's total stays within [lower, upper], added to the delta
/// velocities of each body that the solver moves. Returns the step's impulse over the row's effective mass (the
/// residual the solver sums). Bit for bit what Bullet's scalar row gives, so a fight plays the same with either.
btScalar solve_row_generic(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row);

/// The same step for a contact's normal row: the total impulse is only held from going below the lower limit.
btScalar solve_row_lower_limit(btSolverBody& a, btSolverBody& b, const btSolverConstraint& row);
#else
inline constexpr bool own_row_solvers = false;
#endif

/// Puts our rows into `solver` where they exist; elsewhere Bullet's scalar ones stay.
void use_own_row_solvers(btSequentialImpulseConstraintSolver& solver);

} // namespace platform::physics
