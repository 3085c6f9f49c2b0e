// Content errors for templates that lack an object or component one of their components looks up.
#pragma once

#include "platform/scene.h"

#include <string>

namespace game
{

/// Reports (once per world, as every content error) that `c`'s object lacks `what`, naming the template file of
/// the object's tree and the object's path. The program then stops with status 1.
void report_missing(platform::Component& c, const std::string& what);

} // namespace game
