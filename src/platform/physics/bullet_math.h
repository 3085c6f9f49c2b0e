// Conversions between our math types and Bullet's, for the physics sources only.
#pragma once

#include "platform/base.h"
#include "base/math.h"

#include <LinearMath/btTransform.h>

namespace platform::physics
{

inline btVector3 to_bt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion to_bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline btTransform to_bt(Vec3 position, Quat rotation) { return btTransform(to_bt(rotation), to_bt(position)); }
inline Vec3 to_vec3(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat to_quat(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

} // namespace platform::physics
