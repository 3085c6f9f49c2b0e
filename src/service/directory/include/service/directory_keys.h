// How the room directory stores rooms in Redis: the keys, the values, and the addresses in them.
#pragma once

#include "base/result.h"
#include "service/directory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace service
{

/// Where a process is reached: a host name or IPv4 address and a port from 1 to 65535.
struct HostPort
{
    std::string host;
    std::uint16_t port = 0;
    friend bool operator==(const HostPort&, const HostPort&) = default;
};

/// "HOST:PORT" and nothing else: letters, digits, '.', '-' and '_' in the host, decimal digits in the port.
[[nodiscard]] base::Result<HostPort> parse_host_port(std::string_view text);

/// "redis://HOST:PORT" (the port may be left out: 6379). No user, password, database or query.
[[nodiscard]] base::Result<HostPort> parse_directory_url(std::string_view text);

/// Every key of the directory starts with this.
inline constexpr std::string_view directory_prefix = "arena:";

/// The sorted set of room keys, scored by when each expires (ms, Redis's clock).
[[nodiscard]] std::string index_key();

/// "arena:room:" LENGTH ":" VERSION ":" NAME. The version's length keeps a ':' in either part unambiguous.
[[nodiscard]] std::string room_key(const RoomKey& key);
/// The room of a key made by room_key; nullopt for any other text.
[[nodiscard]] std::optional<RoomKey> parse_room_key(std::string_view text);

/// OWNER "\n" ADDRESS "\n" CAPACITY "\n" MEMBERS: the owner first, so that a script can compare it alone.
[[nodiscard]] std::string room_value(const ListedRoom& room);
/// The room stored under `key` with this value; an Error naming what is wrong when it is not such a value.
[[nodiscard]] base::Result<ListedRoom> parse_room_value(const RoomKey& key, std::string_view value);

} // namespace service
