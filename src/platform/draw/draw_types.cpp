// Names of the built-in mesh shapes, as scene files spell them.
#include "platform/draw_types.h"

#include <array>

namespace platform
{

namespace
{
constexpr std::array<std::string_view, std::size_t(MeshKind::count_)> kind_names = {
    "box", "capsule", "sphere", "cylinder", "plane", "ramp",
};
} // namespace

MeshKind mesh_kind_from_name(std::string_view name)
{
    for (std::size_t i = 0; i < kind_names.size(); ++i)
        if (kind_names[i] == name)
            return MeshKind(i);
    return MeshKind::count_;
}

std::string_view mesh_kind_name(MeshKind kind)
{
    return kind < MeshKind::count_ ? kind_names[std::size_t(kind)] : std::string_view("none");
}

} // namespace platform
