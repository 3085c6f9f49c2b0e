// The engine's own components, registered into every Registry before the game's.
#include "platform/animation.h"
#include "platform/audio_components.h"
#include "platform/net_client.h"
#include "platform/physics_components.h"
#include "platform/render_components.h"
#include "platform/registry.h"
#include "platform/ui.h"

namespace platform
{

void register_engine_components(Registry& registry)
{
    register_ui_components(registry);
    register_physics_components(registry);
    register_audio_components(registry);
    register_render_components(registry);
    register_animation_components(registry);
    registry.add<NetworkView>("network_view");
}

} // namespace platform
