// A start tells the player what happened and no more: no line of the sound library's own when there is no sound
// device, no navigation statistics and no vsync detail, unless --verbose asks for the detail.
#include "e2e/process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace
{

std::size_t lines_with(const std::string& output, const std::string& what)
{
    std::istringstream in(output);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(what) != std::string::npos;
    return n;
}

TEST(QuietLog, DetailLinesOnlyWithVerbose)
{
    const bool can_window = std::filesystem::exists("/usr/bin/xvfb-run");
    struct Case
    {
        const char* name;
        bool windowed;
        bool verbose;
    };
    const Case cases[] = {
        {"headless", false, false},
        {"headless, verbose", false, true},
        {"windowed without a sound device", true, false},
        {"windowed without a sound device, verbose", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The windowed cases come last: without a virtual display the headless ones have still run.
        if (c.windowed && !can_window)
            GTEST_SKIP() << "xvfb-run is missing (scripts/install-deps.sh installs it): no windowed start";
        test::TempFolder dir;
        std::string script = dir.write("practice.txt", "wait_scene lobby 120\n"
                                                       "click main_menu/lobby/tutorial\n"
                                                       "wait_scene tutorial 120\n"
                                                       "frames 10\n"
                                                       "quit\n");
        std::vector<std::string> game = {e2e::arena(), "--script", script, "--data-dir", dir.path() + "/data",
                                         "--seed", "3"};
        if (c.verbose)
            game.push_back("--verbose");
        std::vector<std::string> args;
        if (c.windowed)
        {
            // ALSA as the driver and a default device no machine has: ALSA fails and explains itself whether or
            // not the machine has a card. Mesa's driver leaves allocations behind at exit that are not ours.
            args = {"SDL_AUDIODRIVER=alsa", "AUDIODEV=arena-no-such-device", "ASAN_OPTIONS=detect_leaks=0",
                    "xvfb-run", "-a", "-s", "-screen 0 640x360x24"};
        }
        else
        {
            game.insert(game.begin() + 1, {"--headless", "--fast"});
        }
        args.insert(args.end(), game.begin(), game.end());
        auto r = e2e::run("/usr/bin/env", args, 300);
        ASSERT_FALSE(r.timed_out) << r.output;
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_EQ(lines_with(r.output, "loaded scene \"tutorial\""), 1u) << r.output;

        EXPECT_EQ(lines_with(r.output, "ALSA lib"), 0u) << r.output;
        EXPECT_EQ(lines_with(r.output, "navigation mesh"), c.verbose ? 1u : 0u) << r.output;
        if (c.verbose)
        {
            EXPECT_EQ(lines_with(r.output, "[debug] nav: navigation mesh"), 1u) << r.output;
        }
        if (c.windowed)
        {
            // The game's one line about the sound, and the library's lines only as detail.
            EXPECT_EQ(lines_with(r.output, "[info] audio: no sound output"), 1u) << r.output;
            EXPECT_EQ(lines_with(r.output, "[info] audio:"), 1u) << r.output;
            std::size_t library_lines = lines_with(r.output, "[debug] audio: alsa:");
            if (c.verbose && lines_with(r.output, "driver alsa") > 0)
            {
                EXPECT_GT(library_lines, 0u) << r.output;
            }
            if (!c.verbose)
            {
                EXPECT_EQ(lines_with(r.output, "alsa:"), lines_with(r.output, "driver alsa:")) << r.output;
                EXPECT_EQ(lines_with(r.output, "vsync"), 0u) << r.output;
            }
        }
    }
}

} // namespace
