// Bullet's constraint solver with its working arrays sized for a full room from the start and our own rows.
#pragma once

#include <btBulletDynamicsCommon.h>

namespace platform::physics
{

/// Bullet's solver grows its arrays to each new high-water mark of bodies, contacts and joint rows, so a fight's
/// first crowded moment would allocate mid-match. Room for a full room's dead bodies (32 characters of a dozen
/// bones, their joints and contacts) is taken once here; a busier moment still grows them as before.
///
/// Its rows are ours (row_solvers.h), which give Bullet's results in fewer steps, and it runs a solver pass itself
/// in the order Bullet runs one, so that those rows run without two calls each.
class Solver : public btSequentialImpulseConstraintSolver
{
public:
    Solver();

protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int body_count, btPersistentManifold** manifolds,
                                          int manifold_count, btTypedConstraint** joints, int joint_count,
                                          const btContactSolverInfo& info, btIDebugDraw* debug_draw) override;
    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int body_count,
                                  btPersistentManifold** manifolds, int manifold_count, btTypedConstraint** joints,
                                  int joint_count, const btContactSolverInfo& info, btIDebugDraw* debug_draw) override;

private:
    /// One pass over every row in Bullet's default order, with our rows inline; gives the largest squared residual.
    btScalar own_pass(int iteration, btTypedConstraint** joints, int joint_count, const btContactSolverInfo& info);
};

} // namespace platform::physics
