// Running the game as a program: what a run is asked to do, and the run itself.
#pragma once

#include "platform/input.h"

#include <cstdint>
#include <optional>
#include <string>

namespace game
{

struct RunDef
{
    bool headless = true;
    /// Headless only: run frames back to back instead of pacing them in real time.
    bool fast = false;
    std::optional<long> frames;
    std::optional<double> seconds;
    std::string script;
    std::string dump;
    std::string data_dir;
    platform::Platform platform = platform::Platform::desktop;
    std::string lang;
    std::uint64_t seed = 1;
    bool ads_ready = true;
    /// False: this member brings none of its own bots into a room (a developer's switch for tests that compare
    /// the players alone); the other members' bots still come.
    bool bots = true;
    std::string server;
    std::string assets;
    int width = 1280;
    int height = 720;
    std::optional<double> screenshot_after;
    std::string screenshot_file;
    /// Log the detail lines too (the debug level): navigation meshes, the window's swap, the sound library's own.
    bool verbose = false;
};

/// Runs the game until it quits; returns the process exit status (0, or 1 after a clear error line).
int run_game(const RunDef& def);

} // namespace game
