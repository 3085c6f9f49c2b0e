// The game's frame loop: storage, the first scene, scripts, the window with its drawing and sound, pacing, dumps
// and clean quitting.
#include "setup/game_runner.h"

#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/dump.h"
#include "platform/host/present.h"
#include "platform/internal/world_access.h"
#include "platform/host/renderer.h"
#include "platform/host/script.h"
#include "platform/storage.h"
#include "platform/ui.h"
#include "platform/host/window.h"
#include "setup/game_world.h"
#include "setup/net_setup.h"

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

// What a windowed run has on top of a headless one: the window, its renderer, the sound output and the frame
// they draw. Declared in this order so that sound stops first and the GL context goes last.
class Screen
{
public:
    static Result<std::unique_ptr<Screen>> open(World& world, const RunDef& def)
    {
        auto screen = std::make_unique<Screen>();
        WindowDef wd;
        wd.title = "Arena";
        wd.width = def.width;
        wd.height = def.height;
        auto window = Window::open(wd, world.log());
        if (!window.ok())
            return window.error();
        screen->window_ = std::move(window.value());
        auto renderer = Renderer::create(*screen->window_, {}, world.log());
        if (!renderer.ok())
            return renderer.error();
        screen->renderer_ = std::move(renderer.value());
        screen->audio_ = AudioDevice::open(world.audio(), world.log(), {});
        return screen;
    }

    [[nodiscard]] Window& window() { return *window_; }
    [[nodiscard]] bool has_sound() const { return audio_ != nullptr; }
    [[nodiscard]] bool has_captures() const { return !captures_.empty(); }

    /// Captures are written after the frame they were asked in has been drawn, before it is shown; a failure is
    /// logged then.
    void queue_capture(const std::string& path) { captures_.push_back(path); }

    /// Draws the World's frame, writes the captures asked for and shows it; false when a capture failed.
    bool present(World& world)
    {
        world.ui().set_screen_size(window_->width(), window_->height());
        bool ok = true;
        if (window_->minimised() && captures_.empty())
            return ok;
        presenter_.build(world, frame_, &renderer_->font(), &renderer_->icons());
        renderer_->draw(frame_);
        for (const std::string& path : captures_)
        {
            if (Status s = renderer_->capture_png(path); !s.ok())
            {
                world.log().error("arena", s.error().text());
                ok = false;
            }
            else
                world.log().info("arena", "screenshot " + path);
        }
        captures_.clear();
        window_->swap();
        return ok;
    }

private:
    std::unique_ptr<Window> window_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<AudioDevice> audio_;
    ScenePresenter presenter_;
    RenderFrame frame_;
    std::vector<std::string> captures_;
};

} // namespace

int run_game(const RunDef& def)
{
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    if (def.headless && def.screenshot_after)
        return fail("--screenshot-after needs a window (leave out --headless)");

    WorldDef wd;
    wd.assets_dir = default_assets(def);
    wd.seed = def.seed;
    wd.platform = def.platform;
    wd.screen_width = def.width;
    wd.screen_height = def.height;
    wd.sound_device = !def.headless;
    auto world = make_game_world(wd);

    auto storage = Storage::open({.data_dir = def.data_dir, .lang = def.lang}, world->log());
    if (!storage.ok())
        return fail(storage.error().text());
    world->log().info("arena", "data folder " + storage.value().data_path());
    world->set_storage(std::make_unique<Storage>(std::move(storage.value())));
    world->set_ads(std::make_unique<Ads>(AdsDef{.ready = def.ads_ready}, world->log()));
    if (Status s = install_net_client(*world, def.server, world->storage()->data_path()); !s.ok())
        return fail(s.error().text());
    world->ui().set_screen_size(def.width, def.height);

    std::unique_ptr<Screen> screen;
    if (!def.headless)
    {
        auto opened = Screen::open(*world, def);
        if (!opened.ok())
            return fail(opened.error().text());
        screen = std::move(opened.value());
        world->ui().set_screen_size(screen->window().width(), screen->window().height());
        Screen* s = screen.get();
        WorldAccess::set_screen_capture(*world, [s](const std::string& path) -> Status {
            s->queue_capture(path);
            return Ok{};
        });
    }

    std::optional<ScriptRunner> script;
    if (!def.script.empty())
    {
        auto commands = load_script(def.script);
        if (!commands.ok())
            return fail(commands.error().text());
        ScriptRunner::Hooks hooks;
        World* w = world.get();
        hooks.dump = [w](const std::string& path) { return write_world_dump(*w, path); };
        if (screen)
            hooks.screenshot = [w](const std::string& path) { return w->capture_screen(path); };
        script.emplace(std::move(commands.value()), def.script, std::move(hooks));
    }

    if (Status s = world->load_scene_now("init"); !s.ok())
        return fail(s.error().text());
    if (world->content_error())
        return fail(world->content_error()->text());

    const float headless_dt = 1.0f / 60.0f;
    // With a window the game runs on the real frame time, capped so that a stall (a dragged window, a slow first
    // frame while shaders compile) does not throw the physics a huge step.
    const float max_dt = 0.1f;
    auto frame_period = std::chrono::microseconds(16667);
    if (screen && screen->window().vsync())
        frame_period = std::chrono::microseconds(4000);
    auto clock_start = std::chrono::steady_clock::now();
    auto last = clock_start;
    auto next_frame = clock_start;
    double elapsed = 0;
    long frame = 0;
    int status = 0;
    while (!g_stop_signal)
    {
        if (def.frames && frame >= *def.frames)
            break;
        if (def.seconds && world->time().time() + 1e-9 >= *def.seconds)
            break;
        // Game time follows the clock unless frames run back to back (--fast), so that two games on a loaded
        // machine still agree on how long a second is.
        float dt = headless_dt;
        if (screen || !def.fast)
        {
            auto now = std::chrono::steady_clock::now();
            dt = frame == 0 ? headless_dt : std::min(std::chrono::duration<float>(now - last).count(), max_dt);
            last = now;
        }
        world->input().begin_frame();
        if (screen)
        {
            screen->window().poll(world->input());
            if (screen->window().quit_requested())
                break;
            world->ui().set_screen_size(screen->window().width(), screen->window().height());
        }
        if (script)
        {
            if (Status s = script->before_frame(*world); !s.ok())
            {
                status = fail(s.error().text());
                break;
            }
            if (script->quit_requested())
            {
                // A screenshot asked for on the same frame still gets written.
                if (screen && screen->has_captures() && !screen->present(*world))
                    status = 1;
                break;
            }
        }
        world->step(dt);
        ++frame;
        elapsed += dt;
        if (world->content_error())
        {
            status = fail(world->content_error()->text());
            break;
        }
        if (screen)
        {
            if (!screen->has_sound())
                world->audio().advance(world->time().delta());
            screen->window().set_text_input(world->ui().focused_input() != nullptr);
            bool last_frame = def.screenshot_after && elapsed + 1e-9 >= *def.screenshot_after;
            if (last_frame)
                screen->queue_capture(def.screenshot_file);
            if (!screen->present(*world) && last_frame)
            {
                status = 1;
                std::fprintf(stderr, "arena: cannot write the screenshot %s\n", def.screenshot_file.c_str());
            }
            if (last_frame)
                break;
        }
        if (!def.fast || screen)
        {
            bool idle = !screen || screen->window().minimised();
            next_frame += idle ? std::chrono::microseconds(16667) : frame_period;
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
    // The screen goes before the World: nothing may reach it from a component's last hooks.
    WorldAccess::set_screen_capture(*world, nullptr);
    return status;
}

} // namespace game
