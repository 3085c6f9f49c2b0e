// Readable "ip:port" text of an ENet address, for logs and peer descriptions.
#pragma once

#include <enet/enet.h>

#include <string>

namespace service::detail
{

inline std::string address_text(const ENetAddress& address)
{
    char ip[64] = {};
    if (enet_address_get_host_ip(&address, ip, sizeof ip) != 0)
        return "?:" + std::to_string(address.port);
    return std::string(ip) + ":" + std::to_string(address.port);
}

} // namespace service::detail
