// The one line a run prints when it stops on an error.
#pragma once

#include <cstdio>
#include <string>

namespace game
{

/// Prints "arena: `line`" to stderr and returns the exit status of a failed run.
inline int report_failure(const std::string& line)
{
    std::fprintf(stderr, "arena: %s\n", line.c_str());
    return 1;
}

} // namespace game
