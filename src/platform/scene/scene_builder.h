// Builds live objects from a parsed scene or template: objects and fields first, hooks once all exist.
#pragma once

#include "platform/base.h"
#include "base/result.h"
#include "platform/world.h"
#include "template_data.h"

#include <memory>
#include <vector>

namespace platform
{

class SceneBuilder
{
public:
    explicit SceneBuilder(World& world) : world_(world) {}
    /// Makes the object trees of `t` (detached) with their components and designer fields.
    Result<std::vector<SceneObject*>> build(const Template& t, SceneObject* parent);
    /// Attaches the trees under the parent and runs on_create, then on_enable, top-down.
    void finish();

private:
    Result<std::unique_ptr<SceneObject>> make(const ObjectDesc& d, const std::string& file, SceneObject* parent);

    World& world_;
    SceneObject* parent_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> built_;
};

} // namespace platform
