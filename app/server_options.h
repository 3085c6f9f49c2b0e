// arena-server's command line: one table of options drives both the parsing and --help.
#pragma once

#include "base/result.h"
#include "service/enet_server.h"
#include "service/redis_directory.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace service
{

struct ServerOptions
{
    EnetServerDef server;
    /// Set by --directory: the rooms are shared with other processes through Redis. `directory.public_address`
    /// stays empty when not given; it is then the listen address, known once bound.
    std::optional<RedisDirectoryDef> directory;
    /// "ADDRESS:PORT" for Prometheus metrics and /healthz; empty: none of it runs.
    std::string metrics;
    bool help = false;
};

/// Parses `--name value` and `--name=value` pairs (args without the program name). Unknown options, missing
/// values and values out of range are errors naming the option.
[[nodiscard]] base::Result<ServerOptions> parse_server_options(std::span<const std::string_view> args);

/// The usage text: every option with its value, default and meaning.
[[nodiscard]] std::string server_usage();

} // namespace service
