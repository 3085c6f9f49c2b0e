// Catching ALSA's error printing through its own error-handler hook.
#include "alsa_messages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform
{

namespace
{

// The one place ALSA's context-free handler can reach. Bounded: a runaway driver cannot grow it.
struct Kept
{
    std::mutex mutex;
    std::vector<std::string> lines;
    std::size_t dropped = 0;
};

Kept& kept()
{
    static Kept k;
    return k;
}

constexpr std::size_t max_kept = 64;

// ALSA's handler signature: where, which call, the error number and a printf format. May run on SDL's threads.
void keep(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt ? fmt : "", args);
    va_end(args);
    std::string s = std::string(file ? file : "?") + ":" + std::to_string(line) + " (" + (function ? function : "?") +
                    ") " + text;
    if (err != 0)
        s += ": error " + std::to_string(err);
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    if (k.lines.size() < max_kept)
        k.lines.push_back(std::move(s));
    else
        ++k.dropped;
}

} // namespace

AlsaMessages::AlsaMessages()
{
    // The same library SDL loads (dlopen counts references), so the hook is set on the instance SDL calls.
    library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library_)
        return;
    set_handler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
    if (set_handler_)
        set_handler_(&keep);
}

AlsaMessages::~AlsaMessages()
{
    // A null handler gives ALSA its own printing back.
    if (set_handler_)
        set_handler_(nullptr);
    if (library_)
        dlclose(library_);
}

std::vector<std::string> AlsaMessages::take()
{
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    std::vector<std::string> out;
    out.swap(k.lines);
    if (k.dropped > 0)
        out.push_back(std::to_string(k.dropped) + " more lines");
    k.dropped = 0;
    return out;
}

} // namespace platform
