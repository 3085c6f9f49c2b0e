// Start-up of a run, in the order the pieces depend on each other.
#include "setup/host/start_up.h"

#include "core/main_menu.h"
#include "platform/ads.h"
#include "platform/dump.h"
#include "platform/internal/world_access.h"
#include "platform/storage.h"
#include "platform/ui.h"
#include "setup/game_world.h"
#include "setup/net_setup.h"

#include <cstdlib>

namespace game
{

using namespace platform;

namespace
{

// Brings a run up step by step: the World, its storage, ads and net client, the window unless
// headless, the script, then the "init" scene. Each step uses what the earlier ones put in the
// session, and the first error ends the start, leaving the session's destructor to clear up what
// was made. The capture and script hooks hold plain pointers to the World and the Screen, so both
// must outlive the use of those hooks.
std::string default_assets(const RunDef& def)
{
    if (!def.assets.empty())
        return def.assets;
    if (const char* env = std::getenv("ARENA_ASSETS"); env && *env)
        return env;
    return ARENA_DEFAULT_ASSETS;
}

std::unique_ptr<World> make_world(const RunDef& def)
{
    WorldDef wd;
    wd.assets_dir = default_assets(def);
    wd.seed = def.seed;
    wd.platform = def.platform;
    wd.screen_width = def.width;
    wd.screen_height = def.height;
    wd.sound_device = !def.headless;
    return make_game_world(wd);
}

Status install_services(const RunDef& def, World& world)
{
    auto storage = Storage::open({.data_dir = def.data_dir, .lang = def.lang}, world.log());
    if (!storage.ok())
        return storage.error();
    // Logged before the move below empties this Storage; afterwards the path is read back through
    // the World.
    world.log().info("arena", "data folder " + storage.value().data_path());
    world.set_storage(std::make_unique<Storage>(std::move(storage.value())));
    world.set_ads(std::make_unique<Ads>(AdsDef{.ready = def.ads_ready}, world.log()));
    return install_net_client(world, def.server, world.storage()->data_path());
}

Result<std::unique_ptr<Screen>> open_screen(const RunDef& def, World& world)
{
    auto opened = Screen::open(world, def.width, def.height);
    if (!opened.ok())
        return opened.error();
    Screen* screen = opened.value().get();
    world.ui().set_screen_size(screen->window().width(), screen->window().height());
    // The plain pointer stays good when the owning pointer moves into the session, since the
    // Screen itself does not move.
    WorldAccess::set_screen_capture(world, [screen](const std::string& path) -> Status {
        // Ok means only that the path was queued; a failed write comes out later, in
        // Screen::present.
        screen->queue_capture(path);
        return Ok{};
    });
    return std::move(opened.value());
}

Status load_script_file(const RunDef& def, GameSession& session)
{
    auto commands = load_script(def.script);
    if (!commands.ok())
        return commands.error();
    ScriptRunner::Hooks hooks;
    World* world = session.world.get();
    hooks.dump = [world](const std::string& path) { return write_world_dump(*world, path); };
    // Needs the screen to be opened before the script is loaded; a headless run leaves this hook
    // unset.
    if (session.screen)
        hooks.screenshot = [world](const std::string& path) { return world->capture_screen(path); };
    session.script.emplace(std::move(commands.value()), def.script, std::move(hooks));
    return Ok{};
}

} // namespace

GameSession::~GameSession()
{
    // A session that was never started has no World to unhook.
    if (world)
        WorldAccess::set_screen_capture(*world, nullptr);
}

Status start_game(const RunDef& def, GameSession& session)
{
    session.world = make_world(def);
    World& world = *session.world;
    // Set before the services are installed, so that their detail lines are logged too.
    if (def.verbose)
        world.log().set_level(LogLevel::debug);
    if (Status s = install_services(def, world); !s.ok())
        return s;
    // Holds for a headless run; open_screen replaces it with the size the window really got.
    world.ui().set_screen_size(def.width, def.height);

    if (!def.headless)
    {
        auto screen = open_screen(def, world);
        if (!screen.ok())
            return screen.error();
        session.screen = std::move(screen.value());
    }
    if (!def.script.empty())
        if (Status s = load_script_file(def, session); !s.ok())
            return s;

    if (Status s = world.load_scene_now("init"); !s.ok())
        return s;
    // A load that returns Ok can still leave a content error, so it is checked separately.
    if (world.content_error())
        return *world.content_error();
    // Comes after the scene load, when the menu can be found; without a menu nothing is changed or
    // logged.
    if (!def.bots)
        if (main_menu* menu = world.find_component<main_menu>())
        {
            // An empty bot table leaves no entry to spawn, in every room this run enters.
            menu->bots.clear();
            world.log().info("arena", "--no-bots: this game brings no bots of its own");
        }
    return Ok{};
}

} // namespace game
