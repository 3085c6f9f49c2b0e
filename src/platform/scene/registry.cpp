// The component registry: lookup by name and by C++ type.
#include "platform/registry.h"

namespace platform
{

void Registry::insert(std::unique_ptr<ComponentType> t)
{
    ARENA_ASSERT(!by_name_.count(t->name), "component type registered twice");
    // by_name_ owns the ComponentType and by_type_ only borrows its address, which stays the same
    // when the unique_ptr is moved in below.
    by_type_[t->type] = t.get();
    std::string name = t->name;
    by_name_[name] = std::move(t);
}

const ComponentType* Registry::find(std::string_view name) const
{
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second.get();
}

// Matches the exact type: a class derived from a registered one has its own type_index and gives
// nullptr unless it was inserted too.
const ComponentType* Registry::find(std::type_index type) const
{
    auto it = by_type_.find(type);
    return it == by_type_.end() ? nullptr : it->second;
}

std::vector<std::string> Registry::names() const
{
    std::vector<std::string> out;
    for (const auto& [name, t] : by_name_)
        out.push_back(name);
    return out;
}

} // namespace platform
