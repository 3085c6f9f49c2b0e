// What the bot brain takes for a pickup item when a scan meets it.
#pragma once

#include "platform/scene.h"
#include "platform/world.h"

namespace game
{

/// Whether `o` is an item lying in the level to be picked up: an object on the "items" layer.
[[nodiscard]] inline bool is_pickup_item(const platform::SceneObject& o)
{
    auto items = o.world().physics().layer_index("items");
    return items && o.layer() == int(*items);
}

} // namespace game
