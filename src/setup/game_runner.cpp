// The game's frame loop: storage, the first scene, scripts, pacing, dumps and clean quitting.
#include "setup/game_runner.h"

#include "setup/game_world.h"

#include "platform/ads.h"
#include "platform/dump.h"
#include "platform/script.h"
#include "platform/storage.h"
#include "platform/ui.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace game
{

using namespace platform;

namespace
{

volatile std::sig_atomic_t g_stop_signal = 0;

void on_signal(int)
{
    g_stop_signal = 1;
}

int fail(const std::string& line)
{
    std::fprintf(stderr, "arena: %s\n", line.c_str());
    return 1;
}

std::string default_assets(const RunDef& def)
{
    if (!def.assets.empty())
        return def.assets;
    if (const char* env = std::getenv("ARENA_ASSETS"); env && *env)
        return env;
    return ARENA_DEFAULT_ASSETS;
}

} // namespace

int run_game(const RunDef& def)
{
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    WorldDef wd;
    wd.assets_dir = default_assets(def);
    wd.seed = def.seed;
    wd.platform = def.platform;
    wd.screen_width = def.width;
    wd.screen_height = def.height;
    auto world = make_game_world(wd);

    auto storage = Storage::open({.data_dir = def.data_dir, .lang = def.lang}, world->log());
    if (!storage.ok())
        return fail(storage.error().text());
    world->log().info("arena", "data folder " + storage.value().data_path());
    world->set_storage(std::make_unique<Storage>(std::move(storage.value())));
    world->set_ads(std::make_unique<Ads>(AdsDef{.ready = def.ads_ready}, world->log()));
    world->ui().set_screen_size(def.width, def.height);

    std::optional<ScriptRunner> script;
    if (!def.script.empty())
    {
        auto commands = load_script(def.script);
        if (!commands.ok())
            return fail(commands.error().text());
        ScriptRunner::Hooks hooks;
        World* w = world.get();
        hooks.dump = [w](const std::string& path) { return write_world_dump(*w, path); };
        script.emplace(std::move(commands.value()), def.script, std::move(hooks));
    }

    if (Status s = world->load_scene_now("init"); !s.ok())
        return fail(s.error().text());
    if (world->content_error())
        return fail(world->content_error()->text());

    const float dt = 1.0f / 60.0f;
    auto next_frame = std::chrono::steady_clock::now();
    long frame = 0;
    int status = 0;
    while (!g_stop_signal)
    {
        if (def.frames && frame >= *def.frames)
            break;
        if (def.seconds && world->time().time() + 1e-9 >= *def.seconds)
            break;
        world->input().begin_frame();
        if (script)
        {
            if (Status s = script->before_frame(*world); !s.ok())
            {
                status = fail(s.error().text());
                break;
            }
            if (script->quit_requested())
                break;
        }
        world->step(dt);
        ++frame;
        if (world->content_error())
        {
            status = fail(world->content_error()->text());
            break;
        }
        if (!def.fast)
        {
            next_frame += std::chrono::microseconds(16667);
            auto now = std::chrono::steady_clock::now();
            if (next_frame > now)
                std::this_thread::sleep_until(next_frame);
            else if (now - next_frame > std::chrono::milliseconds(250))
                next_frame = now;
        }
    }
    if (!def.dump.empty())
        if (Status s = write_world_dump(*world, def.dump); !s.ok())
            status = fail(s.error().text());
    world->log().info("arena", "quit after " + std::to_string(frame) + " frames");
    return status;
}

} // namespace game
