// What a grounded character that stood still last saw around it, so that standing still again can be skipped.
#pragma once

#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <vector>

namespace platform::physics
{

/// A move is a pure function of where it starts, its step, gravity, and the leaves it gathers: their objects,
/// their shapes' poses and their volumes, in the order of the tree. A grounded move that went nowhere and
/// asked about one region only is kept; the next still move from the same place, with the same step and the
/// same leaves in the same order, would repeat it exactly.
struct StillMove
{
    struct Near
    {
        const btCollisionObject* object = nullptr;
        /// Objects are reused: the record's serial tells a new collider from the old one.
        std::uint64_t serial = 0;
        btTransform transform;
        btDbvtVolume volume;
    };

    bool valid = false;
    btVector3 at{0, 0, 0};
    btScalar dt = 0;
    btScalar pull = 0;
    std::vector<Near> around;
};

} // namespace platform::physics
