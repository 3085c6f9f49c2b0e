// The net client's transport: --server, else net.json in the data folder, else the embedded default.
#include "setup/net_setup.h"

#include "platform/net_client.h"
#include "platform/host/service_link.h"

namespace game
{

using namespace platform;

// Chooses the room service's address, logs it with its source and gives the World's net client a
// link to it. The first source present wins, and one that is present but does not hold returns an
// error instead of falling through to the next.
Status install_net_client(World& world, const std::string& server, const std::string& data_folder)
{
    EnetNetLinkDef def;
    std::string from;
    if (!server.empty())
    {
        auto address = parse_service_address(server);
        if (!address.ok())
            return Error{"--server", "", address.error().message};
        def.address = address.value();
        from = "--server";
    }
    else if (auto settings = read_net_settings(data_folder.empty() ? std::string() : data_folder + "/net.json");
             !settings.ok())
        return settings.error();
    else if (settings.value())
    {
        def.address = *settings.value();
        from = "net.json";
    }
    else
    {
        // The address keeps the definition's own default here; a service named by the option or
        // the file does not get this flag set.
        def.embed_when_free = true;
        from = "the default, started here when none runs";
    }
    world.log().info("net", format("room service %s:%u (%s)", def.address.host.c_str(), unsigned(def.address.port),
                                   from.c_str()));
    world.net().set_link(make_enet_link(def, world.log()));
    return Ok{};
}

} // namespace game
