// main() of arena: parse the options and run the game.
#include "arena_options.h"

#include "setup/game_runner.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    app::ArenaOptions o;
    if (auto error = app::parse_arena_options(argc, argv, o))
    {
        std::fprintf(stderr, "arena: %s\n\n%s", error->c_str(), app::arena_usage().c_str());
        return 2;
    }
    if (o.help)
    {
        std::printf("%s", app::arena_usage().c_str());
        return 0;
    }
    game::RunDef def;
    def.headless = o.headless;
    def.fast = o.fast;
    def.frames = o.frames;
    def.seconds = o.seconds;
    def.script = o.script;
    def.dump = o.dump;
    def.data_dir = o.data_dir;
    def.platform = o.platform == "android" ? platform::Platform::android : platform::Platform::desktop;
    def.lang = o.lang;
    def.seed = o.seed_given ? o.seed
                            : std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    def.ads_ready = o.ads == "ready";
    def.server = o.server;
    def.assets = o.assets;
    def.width = o.width;
    def.height = o.height;
    def.screenshot_after = o.screenshot_after;
    def.screenshot_file = o.screenshot_file;
    return game::run_game(def);
}
