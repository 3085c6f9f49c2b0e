// The option table of arena.
#include "arena_options.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace app
{

namespace
{

struct Option
{
    const char* name;
    const char* value;
    const char* help;
    std::function<bool(ArenaOptions&, const std::string&)> set;
};

bool to_long(const std::string& s, long& out)
{
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && end && *end == '\0';
}

bool to_double(const std::string& s, double& out)
{
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0';
}

const std::vector<Option>& options()
{
    static const std::vector<Option> table = {
        {"--headless", nullptr, "run without window, OpenGL or sound (tests, benchmarks, bot hosts)",
         [](ArenaOptions& o, const std::string&) { return o.run.headless = true; }},
        {"--fast", nullptr, "headless: run frames as fast as possible instead of in real time",
         [](ArenaOptions& o, const std::string&) { return o.run.fast = true; }},
        {"--frames", "N", "quit after N frames",
         [](ArenaOptions& o, const std::string& v) {
             long n;
             if (!to_long(v, n) || n < 0)
                 return false;
             o.run.frames = n;
             return true;
         }},
        {"--seconds", "S", "quit after S seconds of game time",
         [](ArenaOptions& o, const std::string& v) {
             double s;
             if (!to_double(v, s) || s < 0)
                 return false;
             o.run.seconds = s;
             return true;
         }},
        {"--script", "FILE", "drive keys, clicks and touches from a script (see README)",
         [](ArenaOptions& o, const std::string& v) { o.run.script = v; return !v.empty(); }},
        {"--dump", "FILE", "write a JSON snapshot of the world at exit (and on a script's dump line)",
         [](ArenaOptions& o, const std::string& v) { o.run.dump = v; return !v.empty(); }},
        {"--data-dir", "DIR", "persistent data folder (default $XDG_DATA_HOME/arena or ~/.local/share/arena)",
         [](ArenaOptions& o, const std::string& v) { o.run.data_dir = v; return !v.empty(); }},
        {"--platform", "android|desktop", "android: the phone controls, the mouse acts as a finger",
         [](ArenaOptions& o, const std::string& v) {
             o.run.platform = v == "android" ? platform::Platform::android : platform::Platform::desktop;
             return v == "android" || v == "desktop";
         }},
        {"--lang", "CODE", "device language (default from the locale)",
         [](ArenaOptions& o, const std::string& v) { o.run.lang = v; return !v.empty(); }},
        {"--seed", "N", "seed of the random numbers (default: from the clock)",
         [](ArenaOptions& o, const std::string& v) {
             long n;
             if (!to_long(v, n) || n < 0)
                 return false;
             o.run.seed = std::uint64_t(n);
             return true;
         }},
        {"--ads", "ready|none", "whether a rewarded video is ready",
         [](ArenaOptions& o, const std::string& v) {
             o.run.ads_ready = v == "ready";
             return v == "ready" || v == "none";
         }},
        {"--no-bots", nullptr, "bring no bots of this game's own into a room (the other members' still come)",
         [](ArenaOptions& o, const std::string&) {
             o.run.bots = false;
             return true;
         }},
        {"--server", "HOST:PORT", "room service to use (default 127.0.0.1:7777, started in-process if none answers)",
         [](ArenaOptions& o, const std::string& v) { o.run.server = v; return !v.empty(); }},
        {"--assets", "DIR", "the game's assets folder",
         [](ArenaOptions& o, const std::string& v) { o.run.assets = v; return !v.empty(); }},
        {"--width", "PX", "window width",
         [](ArenaOptions& o, const std::string& v) {
             long n;
             if (!to_long(v, n) || n < 64 || n > 16384)
                 return false;
             o.run.width = int(n);
             return true;
         }},
        {"--height", "PX", "window height",
         [](ArenaOptions& o, const std::string& v) {
             long n;
             if (!to_long(v, n) || n < 64 || n > 16384)
                 return false;
             o.run.height = int(n);
             return true;
         }},
        {"--verbose", nullptr, "log the detail lines too (navigation meshes, vsync, the sound library's own)",
         [](ArenaOptions& o, const std::string&) { return o.run.verbose = true; }},
        {"--help", nullptr, "print this help",
         [](ArenaOptions& o, const std::string&) { return o.help = true; }},
    };
    return table;
}

} // namespace

std::optional<std::string> parse_arena_options(int argc, char** argv, ArenaOptions& out)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg == "--screenshot-after")
        {
            double s;
            if (i + 2 >= argc || !to_double(argv[i + 1], s) || s < 0)
                return "--screenshot-after takes seconds and a file name";
            out.run.screenshot_after = s;
            out.run.screenshot_file = argv[i + 2];
            i += 2;
            continue;
        }
        const Option* found = nullptr;
        std::string value;
        for (const Option& o : options())
        {
            std::string name = o.name;
            if (arg == name)
                found = &o;
            else if (o.value && arg.rfind(name + "=", 0) == 0)
            {
                found = &o;
                value = arg.substr(name.size() + 1);
            }
            if (found)
                break;
        }
        if (!found)
            return "unknown option " + arg;
        if (found->value && value.empty() && arg.find('=') == std::string::npos)
        {
            if (i + 1 >= argc)
                return std::string(found->name) + " needs " + found->value;
            value = argv[++i];
        }
        if (!found->set(out, value))
            return "bad value for " + std::string(found->name) + ": " + value;
    }
    return std::nullopt;
}

std::string arena_usage()
{
    std::string s = "usage: arena [options]\n\n";
    for (const Option& o : options())
    {
        std::string left = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        if (left.size() < 30)
            left.resize(30, ' ');
        s += left + " " + o.help + "\n";
    }
    std::string left = "  --screenshot-after S FILE";
    left.resize(30, ' ');
    s += left + " with a window: write a PNG after S seconds and quit\n";
    return s;
}

} // namespace app
