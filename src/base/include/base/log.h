// The debug log: one line per event, with a level and a source, sent to a replaceable sink.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace base
{

enum class LogLevel
{
    debug,
    info,
    warning,
    error,
};

/// Owned by each World (and by the room service); never a global. The default sink writes to stderr.
class Log
{
public:
    using Sink = std::function<void(LogLevel, std::string_view source, std::string_view line)>;

    Log();
    void set_sink(Sink sink) { sink_ = std::move(sink); }
    /// Lines below this level are dropped; default info.
    void set_level(LogLevel level) { level_ = level; }
    [[nodiscard]] bool enabled(LogLevel level) const { return level >= level_; }

    void write(LogLevel level, std::string_view source, std::string_view line) const;
    void debug(std::string_view source, std::string_view line) const { write(LogLevel::debug, source, line); }
    void info(std::string_view source, std::string_view line) const { write(LogLevel::info, source, line); }
    void warning(std::string_view source, std::string_view line) const { write(LogLevel::warning, source, line); }
    void error(std::string_view source, std::string_view line) const { write(LogLevel::error, source, line); }

    /// Prefix of every line, e.g. the member's name in a multi-world test.
    void set_prefix(std::string prefix) { prefix_ = std::move(prefix); }

private:
    Sink sink_;
    LogLevel level_ = LogLevel::info;
    std::string prefix_;
};

/// Formats into a bounded std::string; longer output is cut, never overflows.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Our own invariants. The handler can be replaced (tests catch it); the default one prints and aborts.
using AssertHandler = void (*)(const char* expr, const char* message, const char* file, int line);
AssertHandler set_assert_handler(AssertHandler handler);
void assert_failed(const char* expr, const char* message, const char* file, int line);

} // namespace base

#if defined(ARENA_ENABLE_ASSERTS)
#define ARENA_ASSERT(cond, message) \
    ((cond) ? (void)0 : ::base::assert_failed(#cond, message, __FILE__, __LINE__))
#else
#define ARENA_ASSERT(cond, message) ((void)0)
#endif
