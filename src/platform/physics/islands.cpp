// Simulation islands: the bodies that wake and sleep together, joined by touching contacts and by joints.
#include "world_impl.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

namespace platform::physics
{

void DynamicsWorld::calculateSimulationIslands()
{
    btSimulationIslandManager& islands = *getSimulationIslandManager();
    int count = 0;
    for (int i = 0; i < m_collisionObjects.size(); ++i)
    {
        btCollisionObject* object = m_collisionObjects[i];
        if (!object->isStaticOrKinematicObject())
            object->setIslandTag(count++);
        object->setCompanionId(-1);
        object->setHitFraction(1);
    }
    islands.initUnionFind(count);
    btUnionFind& union_find = islands.getUnionFind();
    auto join = [&](const btCollisionObject* a, const btCollisionObject* b) {
        if (a != nullptr && b != nullptr && !a->isStaticOrKinematicObject() && !b->isStaticOrKinematicObject() &&
            a->mergesSimulationIslands() && b->mergesSimulationIslands())
            union_find.unite(a->getIslandTag(), b->getIslandTag());
    };
    // Bullet joins every pair whose bounds overlap; a manifold with points is a pair that touches (or is about
    // to, within the contact threshold). The narrow phase runs for a pair with one awake side, so a body that
    // lands on a sleeping one still joins it, and wakes it.
    for (int i = 0; i < m_dispatcher1->getNumManifolds(); ++i)
    {
        const btPersistentManifold* manifold = m_dispatcher1->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() > 0)
            join(manifold->getBody0(), manifold->getBody1());
    }
    for (int i = 0; i < m_predictiveManifolds.size(); ++i)
        join(m_predictiveManifolds[i]->getBody0(), m_predictiveManifolds[i]->getBody1());
    for (int i = 0; i < m_constraints.size(); ++i)
    {
        const btTypedConstraint* joint = m_constraints[i];
        if (joint->isEnabled())
            join(&joint->getRigidBodyA(), &joint->getRigidBodyB());
    }
    islands.storeIslandActivationState(this);
}

} // namespace platform::physics
