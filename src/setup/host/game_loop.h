// The frame loop: input, the script, the World's step, drawing and the quit conditions.
#pragma once

#include "setup/host/game_runner.h"
#include "setup/host/start_up.h"

#include <csignal>

namespace game
{

struct LoopEnd
{
    /// 0, or 1 after a failure that was reported on stderr.
    int status = 0;
    long frames = 0;
};

/// Runs frames until `def`'s frame count or game time is reached, the window is closed, the script quits or
/// fails, the content reports an error, the screenshot is taken, or `stop` is set (by a signal handler).
LoopEnd run_frames(GameSession& session, const RunDef& def, const volatile std::sig_atomic_t& stop);

} // namespace game
