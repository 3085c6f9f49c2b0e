// The one place that knows every piece of the engine: it registers their components and installs their systems.
#include "platform/engine.h"

#include "platform/internal/physics_bridge.h"
#include "platform/animation.h"
#include "platform/audio_components.h"
#include "platform/internal/world_access.h"
#include "platform/net_client.h"
#include "platform/physics_components.h"
#include "platform/render_components.h"
#include "platform/ui.h"

namespace platform
{

// Assembles the engine from its parts: one function adds the engine's component types to a
// registry, the other builds a World around a registry and installs four systems in it. make_world
// registers nothing itself and takes ownership of the registry, so the components go in before the
// call.
void register_engine_components(Registry& registry)
{
    register_ui_components(registry);
    register_physics_components(registry);
    register_audio_components(registry);
    register_render_components(registry);
    register_animation_components(registry);
    registry.add<NetworkView>("network_view");
}

std::unique_ptr<World> make_world(WorldDef def, std::unique_ptr<Registry> registry)
{
    std::unique_ptr<World> world = WorldAccess::make(std::move(def), std::move(registry));
    // Ownership of the Ui moves into install, so the returned reference is what set_ui needs; the
    // net client follows the same pattern.
    Ui& ui = WorldAccess::install(*world, std::make_unique<Ui>(*world));
    WorldAccess::set_ui(*world, ui);
    NetClient& net = WorldAccess::install(*world, std::make_unique<NetClient>(*world));
    WorldAccess::set_net(*world, net);
    WorldAccess::install(*world, std::make_unique<PhysicsBridge>(*world));
    WorldAccess::install(*world, std::make_unique<NavigationBuilder>(*world));
    return world;
}

} // namespace platform
