// The debug log's default sink, bounded formatting and the replaceable assert handler.
#include "base/log.h"

#include <cstdarg>
#include <cstdlib>

namespace base
{

namespace
{

// Turns a level into the tag the default sink prints; with no default label, compilers can warn
// about an enumerator that has no case.
const char* level_name(LogLevel level)
{
    switch (level)
    {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "?";
}

void default_assert(const char* expr, const char* message, const char* file, int line)
{
    std::fprintf(stderr, "assertion failed: %s (%s) at %s:%d\n", message, expr, file, line);
    std::abort();
}

// The one process-wide hook, as an assert handler must be: it has to work where no World is at hand.
AssertHandler g_assert_handler = default_assert;

} // namespace

Log::Log()
{
    sink_ = [](LogLevel level, std::string_view source, std::string_view line) {
        // A string_view need not end in a null, so each is printed with its length as the
        // precision, which printf takes as an int.
        std::fprintf(stderr, "[%s] %.*s: %.*s\n", level_name(level), int(source.size()), source.data(),
                     int(line.size()), line.data());
    };
}

void Log::write(LogLevel level, std::string_view source, std::string_view line) const
{
    if (!enabled(level) || !sink_)
        return;
    if (prefix_.empty())
    {
        sink_(level, source, line);
        return;
    }
    // The joined name lives only until the sink returns, so a sink must not keep the view.
    std::string s = prefix_;
    s += source;
    sink_(level, s, line);
}

std::string format(const char* fmt, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the length the whole text needs, not what it wrote: 1500 characters return
    // 1500 and are cut to 1023, while an encoding error gives an empty string.
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0)
        return {};
    return std::string(buffer, std::size_t(n) < sizeof buffer ? std::size_t(n) : sizeof buffer - 1);
}

AssertHandler set_assert_handler(AssertHandler handler)
{
    AssertHandler old = g_assert_handler;
    // Null brings back the default, so the handler is never null and assert_failed can call it
    // unchecked.
    g_assert_handler = handler ? handler : default_assert;
    return old;
}

void assert_failed(const char* expr, const char* message, const char* file, int line)
{
    g_assert_handler(expr, message, file, line);
}

} // namespace base
