// Conversions between our math types and Bullet's, for the physics sources only.
#pragma once

#include "platform/base.h"
#include "base/math.h"

#include <LinearMath/btTransform.h>

#include <algorithm>

namespace platform::physics
{

inline btVector3 to_bt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion to_bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline btTransform to_bt(Vec3 position, Quat rotation) { return btTransform(to_bt(rotation), to_bt(position)); }
inline Vec3 to_vec3(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat to_quat(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

/// The point of the box of half extents `half` about the origin nearest to `p`: `p` itself when inside.
inline btVector3 clamp_to_box(const btVector3& p, const btVector3& half)
{
    return {std::clamp(p.x(), -half.x(), half.x()), std::clamp(p.y(), -half.y(), half.y()),
            std::clamp(p.z(), -half.z(), half.z())};
}

} // namespace platform::physics
