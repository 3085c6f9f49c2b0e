// A whole run: start-up, the frames, the dump at exit and clean quitting on a signal.
#include "setup/host/game_runner.h"

#include "platform/dump.h"
#include "setup/host/failure.h"
#include "setup/host/game_loop.h"
#include "setup/host/start_up.h"

#include <csignal>

namespace game
{

using namespace platform;

namespace
{

// A signal handler can only set a flag of this type; the loop checks it at the top of every frame.
volatile std::sig_atomic_t g_stop_signal = 0;

void on_signal(int)
{
    g_stop_signal = 1;
}

} // namespace

int run_game(const RunDef& def)
{
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    if (def.headless && def.screenshot_after)
        return report_failure("--screenshot-after needs a window (leave out --headless)");

    GameSession session;
    if (Status s = start_game(def, session); !s.ok())
        return report_failure(s.error().text());
    LoopEnd end = run_frames(session, def, g_stop_signal);
    if (!def.dump.empty())
        if (Status s = write_world_dump(*session.world, def.dump); !s.ok())
            end.status = report_failure(s.error().text());
    session.world->log().info("arena", "quit after " + std::to_string(end.frames) + " frames");
    return end.status;
}

} // namespace game
