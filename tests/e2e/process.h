// Starting the real programs for end-to-end tests, with captured output and generous deadlines.
#pragma once

#include <string>
#include <vector>

namespace e2e
{

struct Exit
{
    int status = -1;
    bool timed_out = false;
    std::string output;
};

/// Runs `program` with `args`, waits at most `deadline_seconds`, returns its status and combined output.
Exit run(const std::string& program, const std::vector<std::string>& args, double deadline_seconds = 180);

std::string env_or(const char* name, const char* fallback);
std::string read_file(const std::string& path);

} // namespace e2e
