// Bullet's constraint solver with its working arrays sized for a full room from the start.
#pragma once

#include <btBulletDynamicsCommon.h>

namespace platform::physics
{

/// Bullet's solver grows its arrays to each new high-water mark of bodies, contacts and joint rows, so a fight's
/// first crowded moment would allocate mid-match. Room for a full room's dead bodies (32 characters of a dozen
/// bones, their joints and contacts) is taken once here; a busier moment still grows them as before.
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
    }
};

} // namespace platform::physics
