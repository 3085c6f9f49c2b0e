// Parsing and running input scripts.
#include "platform/host/script.h"

#include "platform/input.h"
#include "platform/ui.h"
#include "platform/world.h"

#include "platform/internal/file_io.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace platform
{

namespace
{

using Op = ScriptCommand::Op;

// Ties the word that opens a script line to its operation. parse_script() compares the whole word,
// case included.
struct Verb
{
    const char* name;
    Op op;
};

// A new command needs a row here, a case in parse_script() for its arguments and a case in
// before_frame() for its effect.
constexpr Verb verbs[] = {
    {"wait", Op::wait},
    {"frames", Op::frames},
    {"wait_scene", Op::wait_scene},
    {"wait_object", Op::wait_object},
    {"wait_count", Op::wait_count},
    {"key", Op::key},
    {"key_hold", Op::key_hold},
    {"key_release", Op::key_release},
    {"click", Op::click},
    {"type", Op::type},
    {"end_edit", Op::end_edit},
    {"touch_begin", Op::touch_begin},
    {"touch_move", Op::touch_move},
    {"touch_end", Op::touch_end},
    {"mouse_move", Op::mouse_move},
    {"mouse_down", Op::mouse_down},
    {"mouse_up", Op::mouse_up},
    {"dump", Op::dump},
    {"screenshot", Op::screenshot},
    {"log", Op::log},
    {"time_scale", Op::time_scale},
    {"quit", Op::quit},
};

// Accepts the string only if all of it is one finite number. std::stod stops at the first
// character it cannot use, so "3s" is caught by comparing the used length, while "inf" and "nan"
// are caught by isfinite. Empty text and values too large for a double make it throw, which
// becomes false here. `out` may have been written even when the result is false.
bool parse_number(const std::string& s, double& out)
{
    try
    {
        std::size_t used = 0;
        out = std::stod(s, &used);
        return used == s.size() && std::isfinite(out);
    }
    catch (...)
    {
        return false;
    }
}

// A count (frames, components, a finger) as an int; fractions are cut as they always were, values an int
// cannot hold are refused rather than converted.
bool parse_int(const std::string& s, int& out, double lowest = 0)
{
    double d = 0;
    // The range is checked on the double, before the cast, because converting a value that an int
    // cannot hold is undefined. "2.7" gives 2, and "-0.5" is refused under the default lowest of
    // 0.
    if (!parse_number(s, d) || d < lowest || d > double(std::numeric_limits<int>::max()))
        return false;
    out = int(d);
    return true;
}

// The bound keeps both values within what a float can hold before they are narrowed. `out` is
// written only when both coordinates are good.
bool parse_point(const std::string& x, const std::string& y, Vec2& out)
{
    double px = 0, py = 0;
    constexpr double most = std::numeric_limits<float>::max();
    if (!parse_number(x, px) || !parse_number(y, py) || std::fabs(px) > most || std::fabs(py) > most)
        return false;
    out = {float(px), float(py)};
    return true;
}

// Live components whose registered type is `type`, anywhere in the scene.
int count_live(World& world, const std::string& type)
{
    std::vector<Component*> all;
    world.find_components(all);
    int n = 0;
    for (Component* c : all)
        if (c->is_active_and_enabled() && c->type_name() == type)
            ++n;
    return n;
}

} // namespace

// Turns each line into one command and stops at the first bad one, so a caller gets either the
// whole script or an error. Blank lines and lines starting with # produce no command but are still
// counted, which keeps the reported numbers equal to those in the file.
Result<std::vector<ScriptCommand>> parse_script(const std::string& text, const std::string& file)
{
    std::vector<ScriptCommand> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        // Files with Windows line ends leave a carriage return here. Splitting into words would
        // drop it, but "log" and "type" take their text from the raw line and would keep it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::istringstream words(line.substr(start));
        std::string verb;
        words >> verb;
        std::vector<std::string> args;
        for (std::string w; words >> w;)
            args.push_back(w);
        auto where = [&](std::string message) {
            return Error{file, "line " + std::to_string(number), std::move(message)};
        };
        ScriptCommand c;
        c.line = number;
        bool known = false;
        for (const Verb& v : verbs)
            if (verb == v.name)
            {
                c.op = v.op;
                known = true;
            }
        if (!known)
            return where("unknown command \"" + verb + "\"");
        // Checks for a minimum only; extra words are ignored, so "wait 1 2" waits one second.
        auto need = [&](std::size_t n) { return args.size() >= n; };
        double d = 0;
        switch (c.op)
        {
        case Op::wait:
            if (!need(1) || !parse_number(args[0], d) || d < 0)
                return where("wait takes a number of seconds");
            c.seconds = d;
            break;
        case Op::frames:
            if (!need(1) || !parse_int(args[0], c.count))
                return where("frames takes a number of frames");
            break;
        case Op::time_scale:
            if (!need(1) || !parse_number(args[0], d) || d < 0)
                return where("time_scale takes a factor of 0 or more");
            c.seconds = d;
            break;
        case Op::wait_scene:
        case Op::wait_object:
            if (!need(1))
                return where(verb + " takes a name and an optional time-out in seconds");
            c.text = args[0];
            // The default time-out, kept when no second argument is given. A time-out must be
            // above 0, whereas a plain "wait 0" is accepted.
            c.seconds = 30;
            if (args.size() > 1 && (!parse_number(args[1], c.seconds) || c.seconds <= 0))
                return where("the time-out must be a positive number of seconds");
            break;
        case Op::wait_count:
            if (!need(2) || !parse_int(args[1], c.count))
                return where("wait_count takes a component type, a count and an optional time-out in seconds");
            c.text = args[0];
            c.seconds = 30;
            if (args.size() > 2 && (!parse_number(args[2], c.seconds) || c.seconds <= 0))
                return where("the time-out must be a positive number of seconds");
            break;
        case Op::key:
        case Op::key_hold:
        case Op::key_release:
            // Names are checked while parsing, so a misspelt key is reported before the script
            // starts and before_frame() can look the name up again without a check.
            if (!need(1) || key_from_name(args[0]) == Key::unknown)
                return where(verb + " takes a key name such as R, space or left");
            c.text = args[0];
            break;
        case Op::click:
        case Op::dump:
        case Op::screenshot:
            if (!need(1))
                return where(verb + " takes a path");
            c.text = args[0];
            break;
        case Op::type:
        {
            if (!need(1))
                return where("type takes an object path and the text");
            c.text = args[0];
            // The rest of the line after the path is the text, spaces included.
            std::size_t at = line.find(args[0], start + verb.size());
            std::string rest = at == std::string::npos ? "" : line.substr(at + args[0].size());
            std::size_t s = rest.find_first_not_of(" \t");
            c.arg = s == std::string::npos ? "" : rest.substr(s);
            break;
        }
        case Op::touch_begin:
        case Op::touch_move:
        case Op::touch_end:
        {
            // The lower limit is widened here because a finger number, unlike a count, may be
            // negative.
            if (!need(3) || !parse_int(args[0], c.count, double(std::numeric_limits<int>::min())) ||
                !parse_point(args[1], args[2], c.point))
                return where(verb + " takes a finger number and a point x y");
            break;
        }
        case Op::mouse_move:
        {
            if (!need(2) || !parse_point(args[0], args[1], c.point))
                return where("mouse_move takes a point x y");
            break;
        }
        case Op::log:
        {
            // The text is cut from the raw line to keep its inner spacing, and it includes the
            // space after the verb: "log ready" stores " ready".
            std::size_t at = line.find("log", start);
            c.text = line.substr(at + 3);
            break;
        }
        case Op::end_edit:
        case Op::mouse_down:
        case Op::mouse_up:
        case Op::quit:
            break;
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Returns the reader's error if the file cannot be read. The path is also passed on as the file
// name that parse errors show.
Result<std::vector<ScriptCommand>> load_script(const std::string& path)
{
    // A test script is a few hundred lines; the cap only keeps a wrong path (a disc image, /dev/zero) from
    // being read whole.
    constexpr std::size_t max_script_bytes = 4u * 1024u * 1024u;
    auto bytes = detail::read_whole_file(path, max_script_bytes);
    if (!bytes)
        return bytes.error();
    return parse_script(std::string(bytes->begin(), bytes->end()), path);
}

ScriptRunner::ScriptRunner(std::vector<ScriptCommand> commands, std::string file, Hooks hooks)
    : commands_(std::move(commands)), file_(std::move(file)), hooks_(std::move(hooks))
{
}

// Gives errors found while running the same file and line form as those from parse_script().
Status ScriptRunner::fail(const ScriptCommand& c, std::string message) const
{
    return Error{file_, "line " + std::to_string(c.line), std::move(message)};
}

// Runs commands one after another within a single call until a wait is not yet over, so everything
// between two waits takes effect in the same frame. next_ moves on only when a command is
// complete; after an error it still points at the command that failed.
Status ScriptRunner::before_frame(World& world)
{
    InputState& in = world.input();
    // A "key" or a click of the mouse lasts one frame: released at the start of the next.
    for (int k : release_next_frame_)
        in.release_key(Key(k));
    release_next_frame_.clear();
    if (mouse_release_next_)
    {
        in.release_mouse(MouseButton::left);
        mouse_release_next_ = false;
    }
    while (next_ < commands_.size())
    {
        const ScriptCommand& c = commands_[next_];
        // While a wait is pending, next_ still points at it. The second switch below starts a wait
        // and this one tests it, on every call until it is over.
        if (waiting_)
        {
            bool done = false;
            switch (c.op)
            {
            // The tolerance covers rounding in a clock that is a sum of many frame times, which
            // could otherwise cost one extra frame.
            case Op::wait: done = world.time().time() + 1e-5 >= wait_until_; break;
            // The first test comes in the same call that starts the wait. "frames 2" therefore
            // counts 1, 0, -1 and goes on in the third call, with two frames in between; "frames
            // 0" does not wait at all.
            case Op::frames: done = --frames_left_ < 0; break;
            case Op::wait_scene:
            case Op::wait_object:
            case Op::wait_count:
            {
                // The condition is tested before the time-out, so one that comes true just as the
                // time runs out still counts. wait_count is met by more components than asked for
                // as well.
                bool reached = c.op == Op::wait_scene    ? world.scene_name() == c.text
                               : c.op == Op::wait_object ? world.find(c.text) != nullptr
                                                         : count_live(world, c.text) >= c.count;
                if (reached)
                    done = true;
                else if (world.time().time() >= wait_until_)
                    return fail(c, "timed out waiting for " + c.text);
                break;
            }
            default: done = true;
            }
            if (!done)
                return Ok{};
            waiting_ = false;
            ++next_;
            continue;
        }
        switch (c.op)
        {
        case Op::wait:
            waiting_ = true;
            wait_until_ = world.time().time() + c.seconds;
            // Returns instead of testing at once, so even "wait 0" lets one frame pass. The waits
            // below use continue, and one whose condition already holds takes no frame.
            return Ok{};
        case Op::frames:
            waiting_ = true;
            frames_left_ = c.count;
            continue;
        case Op::wait_scene:
        case Op::wait_object:
        case Op::wait_count:
            waiting_ = true;
            wait_until_ = world.time().time() + c.seconds;
            continue;
        case Op::key:
            in.press_key(key_from_name(c.text));
            // The release is left to the start of the next call, so the World::step in between
            // sees the key down. key_hold skips this and stays pressed until a key_release.
            release_next_frame_.push_back(int(key_from_name(c.text)));
            break;
        case Op::key_hold: in.press_key(key_from_name(c.text)); break;
        case Op::key_release: in.release_key(key_from_name(c.text)); break;
        case Op::click:
        {
            SceneObject* o = world.find(c.text);
            // A missing object ends the script with an error instead of being waited for; a script
            // puts wait_object first when the object may appear later.
            if (!o)
                return fail(c, "no object \"" + c.text + "\" to click");
            if (!world.ui().click(*o))
                return fail(c, "\"" + c.text + "\" is not an active button");
            break;
        }
        case Op::type:
        {
            SceneObject* o = world.find(c.text);
            if (!o || !world.ui().type_text(*o, c.arg))
                return fail(c, "no active text input \"" + c.text + "\"");
            break;
        }
        case Op::end_edit: world.ui().end_edit(); break;
        case Op::touch_begin: in.touch_begin(c.count, c.point); break;
        case Op::touch_move: in.touch_move(c.count, c.point); break;
        case Op::touch_end: in.touch_end(c.count, c.point); break;
        case Op::mouse_move: in.set_mouse_position(c.point); break;
        case Op::mouse_down: in.press_mouse(MouseButton::left); break;
        case Op::mouse_up: in.release_mouse(MouseButton::left); break;
        case Op::dump:
            // Without a dump hook the command does nothing, while a screenshot without its hook is
            // an error. Errors from the hooks are returned as they are, without the script line.
            if (hooks_.dump)
                if (Status s = hooks_.dump(c.text); !s.ok())
                    return s;
            break;
        case Op::screenshot:
            if (!hooks_.screenshot)
                return fail(c, "screenshot needs a window (not --headless)");
            if (Status s = hooks_.screenshot(c.text); !s.ok())
                return s;
            break;
        case Op::log: world.log().info("script", c.text); break;
        case Op::time_scale: world.time().set_time_scale(float(c.seconds)); break;
        // Steps past itself because it returns before the shared increment below. Commands after
        // it do not run in this call.
        case Op::quit: quit_ = true; ++next_; return Ok{};
        }
        ++next_;
    }
    // Reached when the script has run out. Later calls still do the releases at the top, so a
    // "key" on the last line does not stay pressed.
    return Ok{};
}

} // namespace platform
