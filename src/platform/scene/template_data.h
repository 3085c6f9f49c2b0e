// The parsed form of a scene or template file: an object tree whose components keep their designer JSON.
#pragma once

#include "platform/base.h"
#include "base/math.h"
#include "platform/registry.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace platform
{

struct ComponentDesc
{
    const ComponentType* type = nullptr;
    nlohmann::json fields;
    bool enabled = true;
};

struct ObjectDesc
{
    std::string name;
    std::string tag;
    std::string layer = "Default";
    bool active = true;
    Vec3 position;
    Quat rotation;
    Vec3 scale = Vec3::one();
    std::vector<ComponentDesc> components;
    std::vector<ObjectDesc> children;
    /// Levels of objects below this one (0 for a leaf), so that a template's depth is known where it is used.
    int height = 0;
};

} // namespace platform

// Defined outside the namespace block above only to keep the forward declaration in fwd.h the same type.
class platform::Template
{
public:
    std::string file;
    bool is_scene = false;
    std::vector<ObjectDesc> roots;
};
