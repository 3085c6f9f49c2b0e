// main() of arena: parse the options and run the game.
#include "arena_options.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv)
{
    app::ArenaOptions o;
    // Each run plays differently unless --seed is given.
    o.run.seed = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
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
    return game::run_game(o.run);
}
