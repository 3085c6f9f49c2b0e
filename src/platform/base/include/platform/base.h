// The engine speaks the base library's vocabulary (math, Log, Result, Value, Random) as its own, so engine and
// game code write Vec3 or platform::Vec3 rather than base::Vec3.
#pragma once

namespace base
{
}

namespace platform
{
using namespace base;
}
