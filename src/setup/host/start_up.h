// Start-up: the World with its storage, ads and net client, the window when there is one, the script and the first
// scene.
#pragma once

#include "base/result.h"
#include "platform/host/script.h"
#include "platform/world.h"
#include "setup/host/game_runner.h"
#include "setup/host/screen.h"

#include <memory>
#include <optional>

namespace game
{

/// What a run holds. Declared in this order so that the script goes first and the World last; the screen is
/// unhooked from the World before either goes, so that nothing reaches it from a component's last hooks.
struct GameSession
{
    GameSession() = default;
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;
    ~GameSession();

    std::unique_ptr<platform::World> world;
    /// Null when headless.
    std::unique_ptr<Screen> screen;
    std::optional<platform::ScriptRunner> script;
};

/// Fills `session` for `def` and loads the "init" scene; the first failure (storage, net settings, window, script,
/// the first scene or its content) is returned and the run goes no further.
[[nodiscard]] platform::Status start_game(const RunDef& def, GameSession& session);

} // namespace game
