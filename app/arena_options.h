// The options of the arena program: one table drives parsing and --help.
#pragma once

#include <optional>
#include <string>

namespace app
{

struct ArenaOptions
{
    bool headless = false;
    bool fast = false;
    std::optional<long> frames;
    std::optional<double> seconds;
    std::string script;
    std::string dump;
    std::string data_dir;
    std::string platform = "desktop";
    std::string lang;
    unsigned long long seed = 0;
    bool seed_given = false;
    std::string ads = "ready";
    std::string server;
    std::string assets;
    int width = 1280;
    int height = 720;
    std::optional<double> screenshot_after;
    std::string screenshot_file;
    bool help = false;
};

/// Parses argv; on a bad option returns the message to print above the usage.
std::optional<std::string> parse_arena_options(int argc, char** argv, ArenaOptions& out);
std::string arena_usage();

} // namespace app
