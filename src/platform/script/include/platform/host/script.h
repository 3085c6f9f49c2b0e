// Scripts that drive a World's input from a text file: waits, keys, clicks by path, typing, touches, dumps.
#pragma once

#include "platform/fwd.h"
#include "platform/base.h"
#include "base/math.h"
#include "base/result.h"

#include <functional>
#include <string>
#include <vector>

namespace platform
{

/// One line of a script. See docs/scripts.md for the format.
struct ScriptCommand
{
    enum class Op
    {
        wait,
        frames,
        wait_scene,
        wait_object,
        wait_count,
        key,
        key_hold,
        key_release,
        click,
        type,
        end_edit,
        touch_begin,
        touch_move,
        touch_end,
        mouse_move,
        mouse_down,
        mouse_up,
        dump,
        screenshot,
        log,
        time_scale,
        quit,
    };
    Op op = Op::wait;
    double seconds = 0;
    int count = 0;
    std::string text;
    std::string arg;
    Vec2 point;
    int line = 0;
};

/// Parses a whole script; an unknown command or a bad argument is an Error naming the file and line.
Result<std::vector<ScriptCommand>> parse_script(const std::string& text, const std::string& file);
Result<std::vector<ScriptCommand>> load_script(const std::string& path);

/// Runs a script against a World, one frame at a time. Call before_frame() after the input's begin_frame and
/// before World::step.
class ScriptRunner
{
public:
    struct Hooks
    {
        /// Writes a dump of the world to a file (the program decides how).
        std::function<Status(const std::string& path)> dump;
        /// Captures the window to a PNG; absent when there is no window.
        std::function<Status(const std::string& path)> screenshot;
    };

    ScriptRunner(std::vector<ScriptCommand> commands, std::string file, Hooks hooks);
    /// Applies every command that is due this frame. Errors (a click on a missing object, a wait that timed
    /// out) are returned; the program reports them and exits.
    Status before_frame(World& world);
    [[nodiscard]] bool finished() const { return next_ >= commands_.size() && !waiting_; }
    [[nodiscard]] bool quit_requested() const { return quit_; }

private:
    Status fail(const ScriptCommand& c, std::string message) const;

    std::vector<ScriptCommand> commands_;
    std::string file_;
    Hooks hooks_;
    std::size_t next_ = 0;
    bool waiting_ = false;
    double wait_until_ = 0;
    int frames_left_ = 0;
    std::vector<int> release_next_frame_;
    bool mouse_release_next_ = false;
    bool quit_ = false;
};

} // namespace platform
