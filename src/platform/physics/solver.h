// Bullet's constraint solver with its working arrays sized for a full room from the start and our own rows.
#pragma once

#include "row_solvers.h"

#include <btBulletDynamicsCommon.h>

namespace platform::physics
{

/// Bullet's solver grows its arrays to each new high-water mark of bodies, contacts and joint rows, so a fight's
/// first crowded moment would allocate mid-match. Room for a full room's dead bodies (32 characters of a dozen
/// bones, their joints and contacts) is taken once here; a busier moment still grows them as before. Its rows are
/// ours (row_solvers.h), which give Bullet's results in fewer steps.
class Solver : public btSequentialImpulseConstraintSolver
{
public:
    Solver()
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

protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int body_count, btPersistentManifold** manifolds,
                                          int manifold_count, btTypedConstraint** joints, int joint_count,
                                          const btContactSolverInfo& info, btIDebugDraw* debug_draw) override
    {
        const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
            bodies, body_count, manifolds, manifold_count, joints, joint_count, info, debug_draw);
        // Bullet picks its own rows again here whenever the solver mode's SIMD flag differs from the one it saw
        // last, the first step included.
        use_own_row_solvers(*this);
        return result;
    }
};

} // namespace platform::physics
