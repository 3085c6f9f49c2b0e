// One frame after the other until something ends the run.
#include "setup/host/game_loop.h"

#include "platform/audio.h"
#include "platform/ui.h"
#include "setup/host/failure.h"
#include "setup/host/frame_pacer.h"

#include <chrono>
#include <cstdio>

namespace game
{

using namespace platform;

namespace
{

class GameLoop
{
public:
    GameLoop(GameSession& session, const RunDef& def)
        : world_(*session.world), screen_(session.screen.get()), script_(session.script), def_(def),
          pacer_(screen_ || !def.fast, frame_period(screen_))
    {
    }

    LoopEnd run(const volatile std::sig_atomic_t& stop)
    {
        while (!stop && !reached_the_end())
        {
            float dt = pacer_.next_dt();
            if (!take_input() || !run_script())
                break;
            world_.step(dt);
            ++end_.frames;
            elapsed_ += dt;
            if (world_.content_error())
            {
                end_.status = report_failure(world_.content_error()->text());
                break;
            }
            if (screen_ && !show_frame())
                break;
            pacer_.wait(!screen_ || screen_->window().minimised());
        }
        return end_;
    }

private:
    // A window with vsync paces itself on the swap; the pacer then only keeps a runaway loop in check.
    static std::chrono::microseconds frame_period(Screen* screen)
    {
        return screen && screen->window().vsync() ? std::chrono::microseconds(4000)
                                                  : std::chrono::microseconds(16667);
    }

    [[nodiscard]] bool reached_the_end() const
    {
        if (def_.frames && end_.frames >= *def_.frames)
            return true;
        return def_.seconds && world_.time().time() + 1e-9 >= *def_.seconds;
    }

    /// False when the window was closed.
    bool take_input()
    {
        world_.input().begin_frame();
        if (!screen_)
            return true;
        screen_->window().poll(world_.input());
        if (screen_->window().quit_requested())
            return false;
        world_.ui().set_screen_size(screen_->window().width(), screen_->window().height());
        return true;
    }

    /// False when the script failed or quit.
    bool run_script()
    {
        if (!script_)
            return true;
        if (Status s = script_->before_frame(world_); !s.ok())
        {
            end_.status = report_failure(s.error().text());
            return false;
        }
        if (!script_->quit_requested())
            return true;
        // A screenshot asked for on the same frame still gets written.
        if (screen_ && screen_->has_captures() && !screen_->present(world_))
            end_.status = 1;
        return false;
    }

    /// Draws the frame (and plays its sound); false after the frame of --screenshot-after.
    bool show_frame()
    {
        if (!screen_->has_sound())
            world_.audio().advance(world_.time().delta());
        screen_->window().set_text_input(world_.ui().focused_input() != nullptr);
        bool last_frame = def_.screenshot_after && elapsed_ + 1e-9 >= *def_.screenshot_after;
        if (last_frame)
            screen_->queue_capture(def_.screenshot_file);
        if (!screen_->present(world_) && last_frame)
        {
            end_.status = 1;
            std::fprintf(stderr, "arena: cannot write the screenshot %s\n", def_.screenshot_file.c_str());
        }
        return !last_frame;
    }

    World& world_;
    Screen* screen_;
    std::optional<ScriptRunner>& script_;
    const RunDef& def_;
    FramePacer pacer_;
    double elapsed_ = 0;
    LoopEnd end_;
};

} // namespace

LoopEnd run_frames(GameSession& session, const RunDef& def, const volatile std::sig_atomic_t& stop)
{
    return GameLoop(session, def).run(stop);
}

} // namespace game
