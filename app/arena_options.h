// The options of the arena program: one table drives parsing and --help, and fills the run's definition.
#pragma once

#include "setup/host/game_runner.h"

#include <optional>
#include <string>

namespace app
{

struct ArenaOptions
{
    /// The program opens a window unless --headless is given.
    game::RunDef run = {.headless = false};
    bool help = false;
};

/// Parses argv into `out`, which holds the defaults (the caller's seed among them) on entry; on a bad option
/// returns the message to print above the usage.
std::optional<std::string> parse_arena_options(int argc, char** argv, ArenaOptions& out);
std::string arena_usage();

} // namespace app
