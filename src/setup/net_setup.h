// Installing the net client at start: which room service the game talks to, and over what.
#pragma once

#include "base/result.h"
#include "platform/world.h"

#include <string>

namespace game
{

/// Gives the World's net client its transport to a room service, chosen in this order: `server` (the
/// --server HOST:PORT option; empty when not given), else the settings file net.json in `data_folder` (empty:
/// none), else 127.0.0.1:7777 with a service started inside this process when that port is free (so a second
/// game on the machine joins the first one's). Nothing is sent before the game connects. An Error names the
/// option or the file when either does not hold.
[[nodiscard]] platform::Status install_net_client(platform::World& world, const std::string& server,
                                                  const std::string& data_folder);

} // namespace game
