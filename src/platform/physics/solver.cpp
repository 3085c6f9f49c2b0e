// The solver's room taken up front, and one pass over its rows with our own steps.
#include "solver.h"

#include "row_solvers.h"

namespace platform::physics
{

Solver::Solver()
{
    constexpr int bodies = 512;
    constexpr int contacts = 2048;
    constexpr int joint_rows = 2048;
    m_tmpSolverBodyPool.reserve(bodies);
    m_tmpSolverContactConstraintPool.reserve(contacts);
    m_tmpSolverContactFrictionConstraintPool.reserve(contacts * 2);
    m_tmpSolverContactRollingFrictionConstraintPool.reserve(64);
    m_tmpSolverNonContactConstraintPool.reserve(joint_rows);
    m_orderTmpConstraintPool.reserve(contacts);
    m_orderFrictionConstraintPool.reserve(contacts * 2);
    m_orderNonContactConstraintPool.reserve(joint_rows);
    m_tmpConstraintSizesPool.reserve(bodies);
    use_own_row_solvers(*this);
}

btScalar Solver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int body_count,
                                              btPersistentManifold** manifolds, int manifold_count,
                                              btTypedConstraint** joints, int joint_count,
                                              const btContactSolverInfo& info, btIDebugDraw* debug_draw)
{
    const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, body_count, manifolds, manifold_count, joints, joint_count, info, debug_draw);
    // Bullet picks its own rows again here whenever the solver mode's SIMD flag differs from the one it saw last,
    // the first step included.
    use_own_row_solvers(*this);
    return result;
}

btScalar Solver::solveSingleIteration(int iteration, btCollisionObject** bodies, int body_count,
                                      btPersistentManifold** manifolds, int manifold_count,
                                      btTypedConstraint** joints, int joint_count, const btContactSolverInfo& info,
                                      btIDebugDraw* debug_draw)
{
#if defined(__SSE2__)
    // Our pass follows Bullet's default order only: rows shuffled or interleaved, and rolling friction, are left
    // to Bullet's own pass (with our rows all the same).
    constexpr int other_orders = SOLVER_RANDMIZE_ORDER | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS;
    if ((info.m_solverMode & other_orders) == 0 && m_tmpSolverContactRollingFrictionConstraintPool.size() == 0)
        return own_pass(iteration, joints, joint_count, info);
#endif
    return btSequentialImpulseConstraintSolver::solveSingleIteration(iteration, bodies, body_count, manifolds,
                                                                     manifold_count, joints, joint_count, info,
                                                                     debug_draw);
}

#if defined(__SSE2__)
btScalar Solver::own_pass(int iteration, btTypedConstraint** joints, int joint_count, const btContactSolverInfo& info)
{
    // The solver stops early only on a pass whose largest squared residual is no more than its threshold.
    btScalar largest = 0;
    const auto keep = [&largest](btScalar residual) { largest = btMax(largest, residual * residual); };

    // Joint rows first; a joint may ask for more passes than the world's.
    const int joint_rows = m_tmpSolverNonContactConstraintPool.size();
    for (int j = 0; j < joint_rows; ++j)
    {
        const btSolverConstraint& row = m_tmpSolverNonContactConstraintPool[m_orderNonContactConstraintPool[j]];
        if (iteration < row.m_overrideNumSolverIterations)
            keep(solve_row_generic(m_tmpSolverBodyPool[row.m_solverBodyIdA], m_tmpSolverBodyPool[row.m_solverBodyIdB],
                                   row));
    }
    if (iteration >= info.m_numIterations)
        return largest;

    // Joints that solve themselves, on Bullet's old path (a cone-twist joint does nothing there unless told to).
    for (int j = 0; j < joint_count; ++j)
    {
        btTypedConstraint& joint = *joints[j];
        if (!joint.isEnabled())
            continue;
        const int a = getOrInitSolverBody(joint.getRigidBodyA(), info.m_timeStep);
        const int b = getOrInitSolverBody(joint.getRigidBodyB(), info.m_timeStep);
        joint.solveConstraintObsolete(m_tmpSolverBodyPool[a], m_tmpSolverBodyPool[b], info.m_timeStep);
    }

    // Then every contact's normal row, and after them the friction rows, each held within its contact's friction
    // times the normal impulse it has now; a contact that pushes nothing has no friction.
    const int contact_rows = m_tmpSolverContactConstraintPool.size();
    for (int j = 0; j < contact_rows; ++j)
    {
        const btSolverConstraint& row = m_tmpSolverContactConstraintPool[m_orderTmpConstraintPool[j]];
        keep(solve_row_lower_limit(m_tmpSolverBodyPool[row.m_solverBodyIdA], m_tmpSolverBodyPool[row.m_solverBodyIdB],
                                   row));
    }
    const int friction_rows = m_tmpSolverContactFrictionConstraintPool.size();
    for (int j = 0; j < friction_rows; ++j)
    {
        btSolverConstraint& row = m_tmpSolverContactFrictionConstraintPool[m_orderFrictionConstraintPool[j]];
        const btScalar pushed = m_tmpSolverContactConstraintPool[row.m_frictionIndex].m_appliedImpulse;
        if (pushed > btScalar(0))
        {
            row.m_lowerLimit = -(row.m_friction * pushed);
            row.m_upperLimit = row.m_friction * pushed;
            keep(solve_row_generic(m_tmpSolverBodyPool[row.m_solverBodyIdA], m_tmpSolverBodyPool[row.m_solverBodyIdB],
                                   row));
        }
    }
    return largest;
}
#endif

} // namespace platform::physics
